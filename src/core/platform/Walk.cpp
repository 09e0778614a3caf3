/*
 * Adds up the sizes of the non-folders below a folder without recursion. SumTree takes the pending
 * sub-folders from the stack m_frames, and ReadFolder adds each folder's files to the totals and
 * appends its sub-folder names to m_names and m_nameStarts. These grow and shrink in step with the
 * frames, so names must be dropped in the reverse order of their adding. To limit open
 * descriptors, frames near the root are closed on the way down, and PopFrame reopens them through
 * ".." on the way back.
 */
#include "Walk.h"

#include "DirReader.h"
#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr std::uint32_t kNoName = std::numeric_limits<std::uint32_t>::max();

} // namespace

// One folder on the walk's stack. Its pending sub-folders are the name indices
// [firstChild, nextChild), taken from the end.
struct FolderWalker::Frame {
    int fd;  // -1 while closed to stay within kMaxOpenFolders
    std::uint32_t firstChild;
    std::uint32_t nextChild;
    std::uint32_t selfName;  // this folder's own name index, kNoName for the walk's root
    std::size_t pathLength;
    // dev and ino identify the folder when it is reopened; dev also tells whether a sub-folder
    // lies on the same file system.
    dev_t dev;
    ino_t ino;
};

FolderWalker::FolderWalker() : m_buffer(kDirBufferSize) {}

FolderWalker::~FolderWalker()
{
    CloseAll();
}

void FolderWalker::CloseAll()
{
    for (Frame& frame : m_frames)
        CloseFrame(frame);
    m_frames.clear();
}

// All three pointers in totals must be set, as they are written without a check. Files whose names
// begin with a dot are counted, but sub-folders with such names are not collected.
void FolderWalker::ReadFolder(int dirFd, const SizeTotals& totals, bool collectSubFolders)
{
    DirReader reader(dirFd, m_buffer);
    const char* name = nullptr;
    unsigned char type = 0;
    struct stat st;
    while (reader.Next(name, type)) {
        // Anything not listed as DT_DIR is looked up, which also covers file systems that report
        // no type.
        bool isDir = type == DT_DIR;
        if (!isDir) {
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;  // gone since it was listed
            isDir = S_ISDIR(st.st_mode);
        }
        if (isDir) {
            if (collectSubFolders && name[0] != '.') {
                m_nameStarts.push_back(std::uint32_t(m_names.size()));
                // The terminating NUL is copied too, so a name can be passed to openat straight
                // from m_names.
                m_names.insert(m_names.end(), name, name + std::strlen(name) + 1);
            }
            continue;
        }
        const double size = double(std::uint64_t(st.st_size));
        *totals.pSize += size;
        *totals.pBranchBytes += size;
        ++*totals.pFileCount;
    }
}

void FolderWalker::SumFiles(int dirFd, const SizeTotals& totals)
{
    ReadFolder(dirFd, totals, false);
}

void FolderWalker::CloseFrame(Frame& frame)
{
    // The check makes a second call harmless and keeps m_openCount equal to the descriptors held.
    if (frame.fd >= 0) {
        ::close(frame.fd);
        frame.fd = -1;
        --m_openCount;
    }
}

void FolderWalker::SumTree(UniqueFd dirFd, std::string_view path, const SizeTotals& totals,
                           FolderVisitor& visitor, bool countAsEmpty)
{
    // However the walk ends, no descriptor outlives it.
    struct Closer {
        FolderWalker* walker;
        ~Closer() { walker->CloseAll(); }
    } closer{this};
    m_names.clear();
    m_nameStarts.clear();
    m_path.assign(path);
    if (!dirFd)
        return;

    struct stat st;
    if (::fstat(dirFd.get(), &st) != 0)
        return;
    // From here the frame owns the descriptor; until release the UniqueFd closes it on an early
    // return.
    m_frames.push_back({dirFd.release(), 0, 0, kNoName, m_path.size(), st.st_dev, st.st_ino});
    m_openCount = 1;
    m_firstOpen = 1;
    if (!countAsEmpty && !IsPseudoFileSystem(m_frames[0].fd)) {
        ReadFolder(m_frames[0].fd, totals, true);
        m_frames[0].nextChild = std::uint32_t(m_nameStarts.size());
    }
    if (!visitor.FolderSummed(m_path))
        return;

    while (!m_frames.empty()) {
        const std::size_t top = m_frames.size() - 1;
        if (m_frames[top].nextChild == m_frames[top].firstChild) {
            PopFrame();
            continue;
        }
        Frame& parent = m_frames[top];
        // If the root lists a, b, c as indices 0, 1, 2, c is taken first and its own sub-folders
        // start at 3. Popping c drops everything from 2 on, which leaves b last.
        const std::uint32_t child = --parent.nextChild;
        const char* name = m_names.data() + m_nameStarts[child];
        m_path.resize(parent.pathLength);
        m_path += '\\';
        m_path += name;

        if (parent.fd < 0) {
            // Its descriptor could not be had back: the rest of its sub-folders are lost.
            parent.nextChild = parent.firstChild;
            DropNamesFrom(child);
            continue;
        }
        // With frames 0 to 63 open, frame 1 is closed before frame 64 is opened. The top frame is
        // spared because openat needs it, and frame 0 stays open throughout.
        if (m_openCount >= kMaxOpenFolders && m_firstOpen < top)
            CloseFrame(m_frames[m_firstOpen++]);

        const int fd = ::openat(m_frames[top].fd, name, kFolderFlags);
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            // Unreadable or gone: it still counts as visited, with nothing in it.
            if (fd >= 0)
                ::close(fd);
            DropNamesFrom(child);
            if (!visitor.FolderSummed(m_path))
                return;
            continue;
        }
        const bool sameFileSystem = st.st_dev == m_frames[top].dev;
        // The range starts empty, so a folder on another file system is reported to the visitor
        // and popped in the next round without being read.
        m_frames.push_back({fd, std::uint32_t(m_nameStarts.size()),
                            std::uint32_t(m_nameStarts.size()), child, m_path.size(), st.st_dev,
                            st.st_ino});
        ++m_openCount;
        if (sameFileSystem) {
            ReadFolder(fd, totals, true);
            m_frames.back().nextChild = std::uint32_t(m_nameStarts.size());
        }
        if (!visitor.FolderSummed(m_path))
            return;
    }
}

void FolderWalker::PopFrame()
{
    const std::size_t top = m_frames.size() - 1;
    Frame& frame = m_frames[top];
    if (top >= 1) {
        Frame& parent = m_frames[top - 1];
        // This has to happen before the frame is closed, since ".." is resolved from its
        // descriptor. If the folder was moved meanwhile, ".." is another folder; the device and
        // inode check rejects it and the parent stays closed.
        if (parent.fd < 0 && frame.fd >= 0 && top - 1 >= 1) {
            // Closed to save descriptors: reopen it from here, if it is still our parent.
            const int fd = ::openat(frame.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == parent.dev &&
                st.st_ino == parent.ino) {
                parent.fd = fd;
                ++m_openCount;
                m_firstOpen = top - 1;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    CloseFrame(frame);
    if (frame.selfName != kNoName)
        DropNamesFrom(frame.selfName);
    m_frames.pop_back();
    // When closed frames are popped without being reopened, m_firstOpen would point past the
    // stack: at 5 with 4 frames left it becomes 4, the index of the next frame pushed.
    if (m_firstOpen > m_frames.size())
        m_firstOpen = m_frames.size();
    if (m_firstOpen == 0)
        m_firstOpen = 1;
}

// Removes the name at nameIndex and all added after it; m_names is cut first because its new
// length is read from m_nameStarts.
void FolderWalker::DropNamesFrom(std::uint32_t nameIndex)
{
    m_names.resize(m_nameStarts[nameIndex]);
    m_nameStarts.resize(nameIndex);
}

} // namespace platform
