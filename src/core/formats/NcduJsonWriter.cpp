// Writing the export: a walk of its own, since the file wants per-entry facts (both sizes,
// links, devices) that the summing walk never looks at.
#include "formats/NcduJson.h"

#include "formats/Compression.h"
#include "platform/DirReader.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>
#include <vector>

#ifndef TALLYMAP_VERSION
#define TALLYMAP_VERSION "0"
#endif

namespace formats {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr std::size_t kFlushAt = 1 << 20;
constexpr int kMaxOpenFolders = 64;
constexpr long kReservedDescriptors = 16;  // for the output and whatever else the process opens

std::string ErrorText(int error) { return std::generic_category().message(error); }

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

void AppendNumber(std::string& out, std::uint64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void AppendField(std::string& out, std::string_view key, std::uint64_t value)
{
    out += ",\"";
    out += key;
    out += "\":";
    AppendNumber(out, value);
}

// Bytes as found: only what JSON cannot hold raw is escaped (DEL too, as the other tools do).
void AppendString(std::string& out, std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// The start of an entry, without its closing brace: name and the sizes that are not zero.
void AppendEntry(std::string& out, std::string_view name, const struct stat* st)
{
    out += "{\"name\":";
    AppendString(out, name);
    if (!st)
        return;
    if (st->st_size > 0)
        AppendField(out, "asize", std::uint64_t(st->st_size));
    if (st->st_blocks > 0)
        AppendField(out, "dsize", std::uint64_t(st->st_blocks) * 512);
}

// A whole entry that is not a folder, in a folder on device folderDev.
void AppendFile(std::string& out, const char* name, const struct stat& st, dev_t folderDev)
{
    out += ",\n";
    AppendEntry(out, name, &st);
    if (st.st_dev != folderDev)  // as on an overlay, where files keep their layer's
        AppendField(out, "dev", std::uint64_t(st.st_dev));
    if (st.st_nlink > 1) {
        AppendField(out, "ino", std::uint64_t(st.st_ino));
        out += ",\"hlnkc\":true";
        AppendField(out, "nlink", std::uint64_t(st.st_nlink));
    }
    if (!S_ISREG(st.st_mode))
        out += ",\"notreg\":true";
    out += '}';
}

// Where the bytes go: the all-or-nothing file, or standard output as they come. Written a
// buffer at a time; the first failure ends the export.
class Output {
public:
    explicit Output(platform::WholeFileWriter* file, Encoder* pack = nullptr)
        : m_file(file), m_pPack(pack)
    {
        text.reserve(kFlushAt + 64 * 1024);
    }

    bool Flush()
    {
        if (!ok())
            return false;
        if (m_pPack) {
            m_packed.clear();
            if (!m_pPack->Add(text, m_packed, m_error) || !m_file->Write(m_packed, m_error))
                m_failed = true;
        } else if (m_file) {
            if (!m_file->Write(text, m_error))
                m_failed = true;
        } else {
            std::string_view rest = text;
            while (!m_failed && !rest.empty()) {
                const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
                if (n >= 0)
                    rest.remove_prefix(std::size_t(n));
                else if (errno != EINTR)
                    Fail(ErrorText(errno));
            }
        }
        text.clear();
        return ok();
    }
    // After each entry: the buffer never grows past one flush and one entry.
    bool MaybeFlush() { return text.size() < kFlushAt ? ok() : Flush(); }
    // After the last Flush: a compressed file's end.
    bool Finish()
    {
        if (!ok() || !m_pPack)
            return ok();
        m_packed.clear();
        if (!m_pPack->Finish(m_packed, m_error) || !m_file->Write(m_packed, m_error))
            m_failed = true;
        return ok();
    }

    void Fail(std::string reason)
    {
        if (!m_failed)
            m_error = std::move(reason);
        m_failed = true;
    }
    bool ok() const { return !m_failed; }
    const std::string& error() const { return m_error; }

    std::string text;

private:
    platform::WholeFileWriter* m_file;
    Encoder* m_pPack;
    std::string m_packed;
    bool m_failed = false;
    std::string m_error;
};

class ExportWalker {
public:
    // The descriptors it holds are sized by the process's limit: a folder it cannot open
    // for want of them fails the export instead of being written as unreadable.
    ExportWalker(const platform::ScanOptions& options, Output& out, const NcduProgressFn& progress)
        : m_options(options), m_out(out), m_progress(progress), m_buffer(platform::kDirBufferSize),
          m_maxOpen(int(std::clamp<long>(platform::FreeDescriptors() - kReservedDescriptors, 2,
                                         kMaxOpenFolders)))
    {
    }
    ~ExportWalker()
    {
        for (Frame& frame : m_frames)
            CloseFrame(frame);
    }
    ExportWalker(const ExportWalker&) = delete;
    ExportWalker& operator=(const ExportWalker&) = delete;

    // Writes the whole export; false when the output failed or progress said stop.
    bool Run(platform::UniqueFd rootFd, const struct stat& st, std::string_view rootName,
             const std::string& nativeRoot);

    NcduExportCounts counts;

private:
    // One folder being written. Its sub-folders still to do are the name indices
    // [nextChild, endChild); the names of its descendants follow them.
    struct Frame {
        int fd;  // -1 while closed to stay within kMaxOpenFolders
        dev_t dev;
        ino_t ino;
        std::uint32_t firstChild;
        std::uint32_t nextChild;
        std::uint32_t endChild;
        std::size_t pathLength;
    };

    void ListFolder(Frame& frame);
    int OpenFolder(int dirFd, const char* name, int flags);
    void EnterChild(const char* name);
    void WriteUnreadable(int parentFd, const char* name);
    void PopFrame();
    void CloseFrame(Frame& frame);
    bool Report();

    const platform::ScanOptions& m_options;
    Output& m_out;
    const NcduProgressFn& m_progress;
    std::vector<char> m_buffer;
    std::vector<char> m_names;  // pending sub-folder names, NUL-terminated
    std::vector<std::uint32_t> m_nameStarts;
    std::vector<Frame> m_frames;
    std::string m_path;   // the native path, for progress and the unreadable folders' list
    const int m_maxOpen;  // at least 2
    void CountUnreadable(std::string path)
    {
        ++counts.unreadable;
        if (counts.unreadablePaths.size() < kUnreadablePathsKept)
            counts.unreadablePaths.push_back(std::move(path));
    }
    int m_openCount = 0;
    std::size_t m_firstOpen = 1;  // frames 0 and [m_firstOpen, top] hold descriptors
};

void ExportWalker::CloseFrame(Frame& frame)
{
    if (frame.fd >= 0) {
        ::close(frame.fd);
        frame.fd = -1;
        --m_openCount;
    }
}

// Writes the rest of the folder's own entry and its files; collects its sub-folders. An
// error at the first read marks the folder; one later on can no longer be written, since
// the entry is out by then, and is only counted. A name that cannot be looked at (not gone,
// but out of reach) is written with "read_error", which marks its folder to a reader.
void ExportWalker::ListFolder(Frame& frame)
{
    std::string& out = m_out.text;
    frame.firstChild = frame.nextChild = frame.endChild = std::uint32_t(m_nameStarts.size());
    platform::DirReader reader(frame.fd, m_buffer);
    const char* name = nullptr;
    unsigned char type = 0;
    bool more = reader.Next(name, type);
    const bool failedAtOnce = !more && reader.Failed();
    if (failedAtOnce) {
        out += ",\"read_error\":true";
        CountUnreadable(m_path);
    }
    out += '}';
    bool unstatable = false;
    struct stat st;
    while (more) {
        bool isDir = type == DT_DIR;
        if (!isDir) {
            const bool known = ::fstatat(frame.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (!known && errno != ENOENT) {  // gone since it was listed is no fault
                out += ",\n";
                AppendEntry(out, name, nullptr);
                out += ",\"read_error\":true}";
                unstatable = true;
            }
            isDir = known && S_ISDIR(st.st_mode);
            if (known && !isDir) {
                AppendFile(out, name, st, frame.dev);
                ++counts.files;
                if (!m_out.MaybeFlush())
                    return;
            }
        }
        if (isDir && platform::TakesFolder(name, m_options.skipDotFolders)) {
            m_nameStarts.push_back(std::uint32_t(m_names.size()));
            m_names.insert(m_names.end(), name, name + std::strlen(name) + 1);
        }
        more = reader.Next(name, type);
    }
    if (!failedAtOnce && (reader.Failed() || unstatable))
        CountUnreadable(m_path);
    frame.endChild = std::uint32_t(m_nameStarts.size());
}

void ExportWalker::WriteUnreadable(int parentFd, const char* name)
{
    struct stat st;
    const bool known = parentFd >= 0 && ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    std::string& out = m_out.text;
    out += ",\n[";
    AppendEntry(out, name, known ? &st : nullptr);
    out += ",\"read_error\":true}]";
    ++counts.folders;
    CountUnreadable(m_path + "/" + name);
}

// Opens a folder relative to dirFd; out of descriptors, gives back the oldest it holds and
// tries again, and when it holds no more than it must, fails the export.
int ExportWalker::OpenFolder(int dirFd, const char* name, int flags)
{
    for (;;) {
        const int fd = ::openat(dirFd, name, flags);
        if (fd >= 0 || !OutOfDescriptors(errno))
            return fd;
        const int error = errno;
        if (m_firstOpen + 1 >= m_frames.size() || m_frames[m_firstOpen].fd == dirFd) {
            m_out.Fail(ErrorText(error));
            errno = error;
            return -1;
        }
        CloseFrame(m_frames[m_firstOpen++]);
    }
}

void ExportWalker::EnterChild(const char* name)
{
    const std::size_t top = m_frames.size() - 1;
    if (m_openCount >= m_maxOpen && m_firstOpen < top)
        CloseFrame(m_frames[m_firstOpen++]);
    const int parentFd = m_frames[top].fd;
    platform::UniqueFd fd(OpenFolder(parentFd, name, kFolderFlags));
    if (!m_out.ok())
        return;
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        WriteUnreadable(parentFd, name);
        return;
    }
    std::string& out = m_out.text;
    if (st.st_dev != m_frames[top].dev) {
        // A mount point: named, never entered.
        out += ",\n[";
        AppendEntry(out, name, nullptr);
        AppendField(out, "dev", std::uint64_t(st.st_dev));
        out += ",\"excluded\":\"othfs\"}]";
        ++counts.folders;
        return;
    }
    out += ",\n[";
    AppendEntry(out, name, &st);
    ++counts.folders;
    m_frames.push_back({fd.release(), st.st_dev, st.st_ino, 0, 0, 0, m_path.size()});
    ++m_openCount;
    m_path += '/';
    m_path += name;
    m_frames.back().pathLength = m_path.size();
    ListFolder(m_frames.back());
}

void ExportWalker::PopFrame()
{
    m_out.text += ']';
    const std::size_t top = m_frames.size() - 1;
    Frame& frame = m_frames[top];
    if (top >= 2 && m_frames[top - 1].fd < 0 && frame.fd >= 0) {
        // Closed to save descriptors: reopen it from here, if it is still our parent.
        Frame& parent = m_frames[top - 1];
        platform::UniqueFd fd(OpenFolder(frame.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (fd && ::fstat(fd.get(), &st) == 0 && st.st_dev == parent.dev &&
            st.st_ino == parent.ino) {
            parent.fd = fd.release();
            ++m_openCount;
            m_firstOpen = top - 1;
        }
    }
    CloseFrame(frame);
    if (frame.firstChild < m_nameStarts.size()) {
        m_names.resize(m_nameStarts[frame.firstChild]);
        m_nameStarts.resize(frame.firstChild);
    }
    m_frames.pop_back();
    if (m_firstOpen > m_frames.size())
        m_firstOpen = m_frames.size();
    if (m_firstOpen == 0)
        m_firstOpen = 1;
    if (!m_frames.empty())
        m_path.resize(m_frames.back().pathLength);
}

bool ExportWalker::Report()
{
    if (m_progress && !m_progress({m_path, counts.folders, counts.files}))
        m_out.Fail("Cancelled");
    return m_out.MaybeFlush();
}

bool ExportWalker::Run(platform::UniqueFd rootFd, const struct stat& st, std::string_view rootName,
                       const std::string& nativeRoot)
{
    std::string& out = m_out.text;
    out += "[1,2,{\"progname\":\"tallymap\",\"progver\":\"" TALLYMAP_VERSION "\"";
    AppendField(out, "timestamp", std::uint64_t(std::time(nullptr)));
    out += "},\n[";
    AppendEntry(out, rootName, &st);
    AppendField(out, "dev", std::uint64_t(st.st_dev));
    ++counts.folders;
    m_path = nativeRoot;
    m_frames.push_back({rootFd.release(), st.st_dev, st.st_ino, 0, 0, 0, m_path.size()});
    m_openCount = 1;
    if (platform::IsPseudoFileSystem(m_frames[0].fd))
        out += '}';  // counts as empty, as in the scan
    else
        ListFolder(m_frames[0]);
    if (!Report())
        return false;

    while (!m_frames.empty()) {
        Frame& top = m_frames.back();
        if (top.nextChild == top.endChild) {
            PopFrame();
            if (!m_out.ok())
                return false;
            continue;
        }
        const char* name = m_names.data() + m_nameStarts[top.nextChild++];
        if (top.fd < 0) {
            // Its descriptor could not be had back: what it still held cannot be read.
            WriteUnreadable(-1, name);
            continue;
        }
        const std::size_t depth = m_frames.size();
        EnterChild(name);
        if (m_frames.size() > depth ? !Report() : !m_out.MaybeFlush())
            return false;
    }
    out += ']';
    return m_out.Flush();
}

}  // namespace

bool WriteNcduExport(const std::string& filePath, const std::string& root,
                     const platform::ScanOptions& options, std::string& error,
                     const NcduProgressFn& progress, NcduExportCounts* counts)
{
    error.clear();
    platform::UniqueFd rootFd(
        ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!rootFd || ::fstat(rootFd.get(), &st) != 0) {
        error = root + ": " + ErrorText(errno);
        return false;
    }
    // The scanned path as the other tools name it: absolute, no links.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(root.c_str(), nullptr),
                                                           &std::free);
    const std::string rootName = real ? real.get() : root;

    const bool toStdout = filePath == "-";
    platform::WholeFileWriter file;
    if (!toStdout && !file.Open(filePath, error)) {
        error = filePath + ": " + error;
        return false;
    }
    // A name ending ".gz" or ".zst" asks for the file compressed; standard output stays plain.
    const Compression packing = toStdout ? Compression::None : CompressionForName(filePath);
    Encoder pack(packing);
    Output out(toStdout ? nullptr : &file, packing == Compression::None ? nullptr : &pack);
    ExportWalker walker(options, out, progress);
    bool ok = walker.Run(std::move(rootFd), st, rootName, root) && out.Finish();
    if (!ok)
        error = out.error();
    else if (!toStdout)
        ok = file.Commit(error);
    if (counts)
        *counts = walker.counts;
    if (!ok && error != "Cancelled" && !toStdout)
        error = filePath + ": " + error;
    return ok;
}

}  // namespace formats
