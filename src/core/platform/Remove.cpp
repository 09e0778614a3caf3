/*
 * Deletes a file or a whole folder tree, or in a dry run makes the same walk and only adds up what
 * would go. Run opens the folder holding the path, settles plain files and mount points itself,
 * and passes a folder to RemoveFolder, which walks depth first over the stack m_frames. Each frame
 * holds its folder's descriptor, the names still to handle and its sums; when the names run out
 * the folder is removed and popped, and its sums go to the frame before it. CountFile books into
 * the frame on top, so one must be on the stack before a file is removed.
 */
#include "Remove.h"

#include "DirReader.h"
#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace platform {
namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

class Remover {
public:
    // path is kept by reference and has to outlive the Remover; both callers below build and run
    // one within a single expression.
    Remover(const BranchPath& path, const ScanOptions& options, bool dryRun)
        : m_path(path), m_options(options), m_bDry(dryRun), m_buffer(kDirBufferSize)
    {
    }

    RemoveOutcome Run();

private:
    struct Frame {
        UniqueFd fd;
        std::string name;  // below the folder before
        dev_t dev = 0;
        bool counted = true;  // the scan counts what lies in it
        // Once set, the folder is not tried with AT_REMOVEDIR, which fails on a folder that is not
        // empty.
        bool keptSome = false;
        std::vector<std::string> pending;
        std::size_t next = 0;
        std::uint64_t bytesBelow = 0, filesBelow = 0, ownBytes = 0, ownFiles = 0;
        std::uint64_t blocks = 0;  // its own, which go with it
    };
    // The link count is kept from the first name met, because each real unlink lowers st_nlink
    // while a dry run leaves it unchanged; comparing removed with that first count works for both.
    struct LinkedFile {
        nlink_t links = 0;  // when first seen
        nlink_t removed = 0;
        std::uint64_t bytes = 0;
    };

    std::string PathOf(std::size_t depth, const std::string& child) const;
    void Fail(std::string path, int error);
    bool List(Frame& frame);
    // A non-folder at dirFd/name (the path itself when alone); true when it went (or, dry,
    // would go).
    bool RemoveFile(int dirFd, const char* name, const struct stat& st, bool alone = false);
    void CountFile(const struct stat& st, bool counted);
    void RemoveFolder(int parentFd, const std::string& name, const struct stat& self);
    // A child of the folder on top that stays as it was (not entered, or another file system).
    void KeepWhole(const std::string& child);
    std::vector<std::string> NamesBelowPath() const;

    const BranchPath& m_path;
    ScanOptions m_options;
    bool m_bDry;
    std::vector<char> m_buffer;
    std::vector<Frame> m_frames;
    std::map<std::pair<dev_t, ino_t>, LinkedFile> m_linked;
    RemoveOutcome m_out;
};

// Frame 0 is the path itself and already part of Text(), so the loop starts at 1. With Text()
// "C:\p" and frames p, a, b, depth 1 and child "x" give "C:\p\a\x"; depth 2 and no child give
// "C:\p\a\b".
std::string Remover::PathOf(std::size_t depth, const std::string& child) const
{
    std::string text = m_path.Text();
    for (std::size_t i = 1; i <= depth && i < m_frames.size(); ++i)
        text += "\\" + m_frames[i].name;
    if (!child.empty())
        text += "\\" + child;
    return text;
}

void Remover::Fail(std::string path, int error)
{
    ++m_out.failureCount;
    if (m_out.failures.size() < RemoveOutcome::kMaxFailures)
        m_out.failures.push_back({std::move(path), std::strerror(error)});
}

// Copies all names out before any is handled, so nothing is unlinked while the folder is being
// read and m_buffer is free again for the next folder. On failure the names read so far stay in
// pending and are still worked through.
bool Remover::List(Frame& frame)
{
    DirReader reader(frame.fd.get(), m_buffer);
    const char* name = nullptr;
    unsigned char type = 0;
    while (reader.Next(name, type))
        frame.pending.emplace_back(name);
    return !reader.Failed();
}

void Remover::CountFile(const struct stat& st, bool counted)
{
    // st_blocks is in units of 512 bytes: 8 blocks are 4096 bytes, whatever st_size says.
    const std::uint64_t bytes =
        m_options.diskUsage ? std::uint64_t(st.st_blocks) * 512 : std::uint64_t(st.st_size);
    Frame& frame = m_frames.back();
    // By size every name counts; on disk a file of several links counts once, when its
    // last name goes.
    if (st.st_nlink > 1 || m_linked.count({st.st_dev, st.st_ino})) {
        // A file with three names in the tree shows st_nlink 3, 2 and 1 as they go; the last one
        // gets here only because m_linked still holds the file.
        LinkedFile& file = m_linked[{st.st_dev, st.st_ino}];
        if (file.links == 0)
            file = {st.st_nlink, 0, bytes};
        ++file.removed;
        if (!m_options.diskUsage && counted) {
            frame.ownBytes += bytes;
            ++frame.ownFiles;
        }
        // While a name is still outstanding nothing is freed. In disk usage the folder whose name
        // goes last is the one that gets the bytes.
        if (file.removed < file.links)
            return;
        m_out.freedBytes += bytes;
        if (m_options.diskUsage && counted) {
            frame.ownBytes += bytes;
            ++frame.ownFiles;
        }
        // Erasing finished files leaves in m_linked just those with names not removed, which Run
        // adds up at the end.
        m_linked.erase({st.st_dev, st.st_ino});
        return;
    }
    m_out.freedBytes += bytes;
    if (counted) {
        frame.ownBytes += bytes;
        ++frame.ownFiles;
    }
}

bool Remover::RemoveFile(int dirFd, const char* name, const struct stat& st, bool alone)
{
    if (!m_bDry && ::unlinkat(dirFd, name, 0) != 0) {
        if (errno == ENOENT)
            return true;  // gone meanwhile
        // For a lone file the name is already the end of m_path, and PathOf would append it a
        // second time.
        Fail(alone ? m_path.Text() : PathOf(m_frames.size() - 1, name), errno);
        return false;
    }
    CountFile(st, m_frames.back().counted);
    return true;
}

std::vector<std::string> Remover::NamesBelowPath() const
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i < m_frames.size(); ++i)
        names.push_back(m_frames[i].name);
    return names;
}

void Remover::KeepWhole(const std::string& child)
{
    m_frames.back().keptSome = true;
    RemoveOutcome::Left left;
    left.names = NamesBelowPath();
    left.names.push_back(child);
    m_out.left.push_back(std::move(left));
}

void Remover::RemoveFolder(int parentFd, const std::string& name, const struct stat& self)
{
    const dev_t dev = self.st_dev;
    // Opened without following a link: a link put there meanwhile is not entered.
    Frame root;
    root.fd.reset(OpenFolderAt(parentFd, name.c_str(), kOpenFlags));
    if (!root.fd) {
        Fail(PathOf(0, {}), errno);
        return;
    }
    root.name = name;
    root.dev = dev;
    root.blocks = std::uint64_t(self.st_blocks) * 512;
    m_frames.push_back(std::move(root));
    // A listing that broke off may have missed names, so the folder is marked as kept although the
    // names it did give are still removed.
    if (!List(m_frames.back())) {
        Fail(PathOf(0, {}), errno);
        m_frames.back().keptSome = true;
    }
    while (!m_frames.empty()) {
        Frame& top = m_frames.back();
        if (top.next < top.pending.size()) {
            // next moves on before the child is handled, so each continue below goes to the
            // following name.
            const std::string child = std::move(top.pending[top.next++]);
            struct stat st;
            if (::fstatat(top.fd.get(), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    Fail(PathOf(m_frames.size() - 1, child), errno);
                    KeepWhole(child);
                }
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                top.keptSome |= !RemoveFile(top.fd.get(), child.c_str(), st);
                continue;
            }
            // Another device number than the folder's own means something is mounted here. It is
            // reported as a mount point, not as a failure.
            if (st.st_dev != top.dev) {
                m_out.mountPoints.push_back(PathOf(m_frames.size() - 1, child));
                KeepWhole(child);
                continue;
            }
            Frame frame;
            frame.fd.reset(OpenFolderAt(top.fd.get(), child.c_str(), kOpenFlags));
            struct stat opened;
            // The name may have come to mean another folder since fstatat, so the device is
            // checked again on the descriptor actually opened.
            if (!frame.fd || ::fstat(frame.fd.get(), &opened) != 0 || opened.st_dev != top.dev) {
                Fail(PathOf(m_frames.size() - 1, child), frame.fd ? EXDEV : errno);
                KeepWhole(child);
                continue;
            }
            frame.name = child;
            frame.dev = top.dev;
            frame.blocks = std::uint64_t(opened.st_blocks) * 512;
            // Inherited downwards: below a folder that is not counted nothing is counted, though
            // it is removed and adds to freedBytes.
            frame.counted = top.counted && TakesFolder(child.c_str(), m_options.skipDotFolders);
            // Growing the vector can move the frames, so top must not be used after this.
            m_frames.push_back(std::move(frame));
            if (!List(m_frames.back())) {
                Fail(PathOf(m_frames.size() - 1, {}), errno);
                m_frames.back().keptSome = true;
            }
            continue;
        }
        // Everything in it has been seen: the folder itself goes, unless something stays.
        const int holderFd =
            m_frames.size() > 1 ? m_frames[m_frames.size() - 2].fd.get() : parentFd;
        // A dry run treats each folder as gone, even one with keptSome set, so its result has gone
        // set and the sums run up to the path.
        bool removed = m_bDry;
        if (!m_bDry && !top.keptSome) {
            removed = ::unlinkat(holderFd, top.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
            if (!removed)
                Fail(PathOf(m_frames.size() - 1, {}), errno);
        }
        // Moved out first, because pop_back ends the frame that top refers to.
        Frame done = std::move(top);
        m_frames.pop_back();
        done.fd.reset();
        // On disk a folder that goes gives back its own blocks too, as the scan counts them.
        if (removed && m_options.diskUsage) {
            m_out.freedBytes += done.blocks;
            if (done.counted)
                done.ownBytes += done.blocks;
        }
        done.bytesBelow += done.ownBytes;
        done.filesBelow += done.ownFiles;
        if (!removed) {
            RemoveOutcome::Left left;
            // The frame is already popped, so its name is added by hand: when b in p\a stays, the
            // stack is p, a and names becomes a, b. For the path itself the stack is empty and
            // names stays empty.
            left.names = NamesBelowPath();
            if (!m_frames.empty())
                left.names.push_back(done.name);
            left.bytesBelow = done.bytesBelow;
            left.filesBelow = done.filesBelow;
            left.ownBytes = done.ownBytes;
            left.ownFiles = done.ownFiles;
            m_out.left.push_back(std::move(left));
        }
        if (m_frames.empty()) {
            m_out.gone = removed;
            m_out.bytes = done.bytesBelow;
            m_out.files = done.filesBelow;
            return;
        }
        Frame& holder = m_frames.back();
        // A folder that stays keeps its holder too, and so on up to the path.
        holder.keptSome |= !removed;
        holder.bytesBelow += done.bytesBelow;
        holder.filesBelow += done.filesBelow;
    }
}

RemoveOutcome Remover::Run()
{
    if (m_path.names.empty()) {
        Fail(m_path.Text(), EPERM);  // a drive's own folder is never removed
        return m_out;
    }
    const std::string& name = m_path.names.back();
    // These names would lead unlinkat or the open to another folder than the one holding the
    // entry.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        Fail(m_path.Text(), EINVAL);  // a name as found is none of these
        return m_out;
    }
    // Cleared so that a failed OpenFolder that leaves errno alone is reported as ENOENT and not
    // with an older error.
    errno = 0;
    OpenedFolder holder = OpenFolder(m_path.Parent());
    struct stat st, holderSt;
    if (!holder.fd || ::fstat(holder.fd.get(), &holderSt) != 0) {
        Fail(m_path.Text(), errno ? errno : ENOENT);
        return m_out;
    }
    if (::fstatat(holder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(m_path.Text(), errno);
        return m_out;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A stand-alone frame without a descriptor, there to give CountFile somewhere to book the
        // file.
        Frame frame;
        frame.name = name;
        m_frames.push_back(std::move(frame));
        m_out.gone = RemoveFile(holder.fd.get(), name.c_str(), st, true);
        m_out.bytes = m_frames.back().ownBytes;
        m_out.files = m_frames.back().ownFiles;
        m_frames.clear();
    } else if (st.st_dev != holderSt.st_dev) {
        m_out.mountPoints.push_back(m_path.Text());
        // An entry without names stands for the path itself.
        m_out.left.push_back({});
        return m_out;
    } else {
        RemoveFolder(holder.fd.get(), name, st);
    }
    // Files some of whose names lie elsewhere: removing these names freed nothing.
    for (const auto& [id, file] : m_linked) {
        ++m_out.linkedFiles;
        m_out.linkedBytes += file.bytes;
    }
    return m_out;
}

}  // namespace

RemoveOutcome RemovePath(const BranchPath& path, const ScanOptions& options)
{
    return Remover(path, options, false).Run();
}

RemoveOutcome MeasurePath(const BranchPath& path, const ScanOptions& options)
{
    return Remover(path, options, true).Run();
}

}  // namespace platform
