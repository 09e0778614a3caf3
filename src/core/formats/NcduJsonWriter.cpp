// Writing the export: the scan's own walkers read the tree, each folder's record is put
// together by the walker that reads it, and the ordered output sends them out in tree order.
#include "formats/NcduJson.h"

#include "formats/Compression.h"
#include "fs/FileSystem.h"
#include "scan/ScanResult.h"
#include "sys/DirReader.h"
#include "sys/UniqueFd.h"
#include "sys/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

std::string ErrorText(int error) { return std::generic_category().message(error); }

// One append per field, the walkers writing a million of them; key is a literal.
template <std::size_t N>
void AppendField(std::string& out, const char (&key)[N], std::uint64_t value)
{
    char field[N + 24];
    char* at = field;
    *at++ = ',';
    *at++ = '"';
    at = std::copy(key, key + N - 1, at);
    *at++ = '"';
    *at++ = ':';
    at = std::to_chars(at, field + sizeof field, value).ptr;
    out.append(field, std::size_t(at - field));
}

// What JSON cannot hold raw (DEL too, as the other tools do).
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> escaped{};
    for (int c = 0; c < 0x20; ++c)
        escaped[std::size_t(c)] = true;
    escaped['"'] = escaped['\\'] = escaped[0x7f] = true;
    return escaped;
}();

// Bytes as found: only what JSON cannot hold raw is escaped; the runs between go out whole.
void AppendString(std::string& out, std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!kEscaped[c])
            continue;
        out.append(bytes.data() + run, i - run);
        run = i + 1;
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
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(bytes.data() + run, bytes.size() - run);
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

// Where the bytes go: the all-or-nothing file, or a stream (standard output, a pipe) as they
// come; the first failure ends the export.
class Output {
public:
    Output(platform::WholeFileWriter* file, int streamFd, Encoder* pack)
        : m_file(file), m_streamFd(streamFd), m_pPack(pack)
    {
    }

    bool Write(std::string_view bytes)
    {
        if (m_failed)
            return false;
        if (!m_pPack)
            return Emit(bytes);
        m_packed.clear();
        if (!m_pPack->Add(bytes, m_packed, m_error))
            m_failed = true;
        return !m_failed && Emit(m_packed);
    }
    // After the last bytes: a compressed file's end.
    bool Finish()
    {
        if (m_failed || !m_pPack)
            return !m_failed;
        m_packed.clear();
        if (!m_pPack->Finish(m_packed, m_error))
            m_failed = true;
        return !m_failed && Emit(m_packed);
    }

    void Fail(std::string reason)
    {
        if (!m_failed)
            m_error = std::move(reason);
        m_failed = true;
    }
    bool ok() const { return !m_failed; }
    const std::string& error() const { return m_error; }

private:
    bool Emit(std::string_view bytes)
    {
        if (m_file) {
            if (!m_file->Write(bytes, m_error))
                m_failed = true;
            return !m_failed;
        }
        while (!m_failed && !bytes.empty()) {
            const ssize_t n = ::write(m_streamFd, bytes.data(), bytes.size());
            if (n >= 0)
                bytes.remove_prefix(std::size_t(n));
            else if (errno != EINTR)
                Fail(ErrorText(errno));
        }
        return !m_failed;
    }

    platform::WholeFileWriter* m_file;
    int m_streamFd;
    Encoder* m_pPack;
    std::string m_packed;
    bool m_failed = false;
    std::string m_error;
};

// The format's records, as the walkers put them together, and the writer's end.
class NcduFormat final : public platform::OrderedFormat {
public:
    NcduFormat(Output& out, NcduProgressFn progress) : m_out(out), m_progress(std::move(progress))
    {
    }

    void BeginFolder(std::string& out, std::string_view name, const struct stat* st,
                     Kind kind) override
    {
        out += kind == Kind::Root ? "[" : ",\n[";
        switch (kind) {
        case Kind::Root:
            AppendEntry(out, name, st);
            AppendField(out, "dev", std::uint64_t(st->st_dev));
            break;
        case Kind::Folder:
            AppendEntry(out, name, st);
            break;
        case Kind::Unreadable:
            AppendEntry(out, name, st);
            out += ",\"read_error\":true}";
            break;
        case Kind::OtherFileSystem:
            AppendEntry(out, name, nullptr);
            AppendField(out, "dev", std::uint64_t(st->st_dev));
            out += ",\"excluded\":\"othfs\"}";
            break;
        }
    }
    void HeaderEnd(std::string& out, bool readError) override
    {
        out += readError ? ",\"read_error\":true}" : "}";
    }
    // A name that cannot be looked at (not gone, but out of reach) is written with
    // "read_error", which marks its folder to a reader.
    void File(std::string& out, const char* name, const struct stat* st, dev_t folderDev) override
    {
        if (st) {
            AppendFile(out, name, *st, folderDev);
            return;
        }
        out += ",\n";
        AppendEntry(out, name, nullptr);
        out += ",\"read_error\":true}";
    }
    void EndFolder(std::string& out) override { out += ']'; }

    bool Write(std::string_view bytes) override { return m_out.Write(bytes); }
    bool FolderWritten(std::string_view path, std::uint64_t folders, std::uint64_t files) override
    {
        if (m_progress && !m_progress({path, folders, files})) {
            m_out.Fail("Cancelled");
            return false;
        }
        return true;
    }

private:
    Output& m_out;
    NcduProgressFn m_progress;
};

// Where an export goes, opened: filePath written all or nothing, or a stream as it comes
// (standard output for "-", a pipe or a device named by filePath when special says so). A
// name ending .gz or .zst is compressed, a stream's too; "-" is plain.
struct Destination {
    platform::WholeFileWriter file;
    platform::UniqueFd stream;
    std::unique_ptr<Encoder> pack;
    std::unique_ptr<Output> out;
    std::string filePath;
    bool streams = false;

    bool Open(const std::string& path, SpecialTarget special, std::string& error,
              Packing tuning = {})
    {
        filePath = path;
        const bool toStdout = path == "-";
        streams = toStdout;
        if (!toStdout && special == SpecialTarget::Stream) {
            const platform::TargetKind kind = platform::OpenStreamTarget(path, stream, error);
            if (kind == platform::TargetKind::Refused) {
                error = path + ": " + error;
                return false;
            }
            streams = kind == platform::TargetKind::Stream;
        }
        if (!streams && !file.Open(path, error)) {
            error = path + ": " + error;
            return false;
        }
        const Compression packing = toStdout ? Compression::None : CompressionForName(path);
        if (packing != Compression::None)
            pack = std::make_unique<Encoder>(packing, tuning);
        out = std::make_unique<Output>(streams ? nullptr : &file,
                                       stream ? stream.get() : STDOUT_FILENO, pack.get());
        return true;
    }
    // The error of the output, naming the file where it is one.
    std::string Error() const
    {
        const std::string error = out ? out->error() : std::string();
        return filePath == "-" || error == "Cancelled" ? error : filePath + ": " + error;
    }
    // The end: a file is put in place whole; a stream has had every byte already.
    bool Commit(std::string& error)
    {
        if (streams)
            return true;
        if (file.Commit(error))
            return true;
        error = filePath + ": " + error;
        return false;
    }
};

// The file's first line: format, program and the time of the scan.
std::string HeaderLine(std::int64_t timestamp)
{
    std::string head = "[1,2,{\"progname\":\"tallymap\",\"progver\":\"" TALLYMAP_VERSION "\"";
    AppendField(head, "timestamp", std::uint64_t(std::max<std::int64_t>(timestamp, 0)));
    head += "},\n";
    return head;
}

}  // namespace

struct NcduScanFile::Impl {
    Destination to;
    std::unique_ptr<NcduFormat> format;
    std::unique_ptr<platform::OrderedOutput> order;
};

NcduScanFile::NcduScanFile() : m(std::make_unique<Impl>()) {}

NcduScanFile::~NcduScanFile() = default;

bool NcduScanFile::Open(const std::string& filePath, const std::string& root, std::string& error,
                        const NcduProgressFn& progress, std::size_t outputBudget, Packing tuning,
                        SpecialTarget special)
{
    error.clear();
    m = std::make_unique<Impl>();
    if (!m->to.Open(filePath, special, error, tuning))
        return false;
    m->format = std::make_unique<NcduFormat>(*m->to.out, progress);
    m->order = std::make_unique<platform::OrderedOutput>(*m->format, root, outputBudget);
    // The scanned path as the other tools name it: absolute, no links.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(root.c_str(), nullptr),
                                                           &std::free);
    m->order->SetRootName(real ? real.get() : root);
    return m->to.out->Write(HeaderLine(std::time(nullptr))) || Failed(error);
}

bool NcduScanFile::Failed(std::string& error)
{
    error = m->to.Error();
    return false;
}

bool NcduScanFile::Streams() const { return m->to.streams; }

platform::OrderedOutput& NcduScanFile::Order() { return *m->order; }

bool NcduScanFile::Finish(const platform::ScanResult& result, std::string& error)
{
    error.clear();
    Output& out = *m->to.out;
    if (out.ok() && !m->order->Finished()) {
        // The walk ended early: stopped, or short of descriptors for a folder.
        const std::string& own = m->order->FailureReason();
        out.Fail(result.outOfDescriptors ? ErrorText(EMFILE)
                 : own.empty()           ? std::string("Cancelled")
                                         : own);
    }
    if (!out.ok() || !out.Write("]") || !out.Finish())
        return Failed(error);
    return m->to.Commit(error);
}

NcduExportCounts NcduScanFile::Counts() const
{
    NcduExportCounts counts;
    if (m->order) {
        counts.folders = m->order->Folders();
        counts.files = m->order->Files();
        counts.unreadable = m->order->Unreadable();
        counts.peakHeld = m->order->PeakHeld();
        counts.waits = m->order->Waits();
        counts.helped = m->order->Helped();
        counts.peakPlaces = m->order->PeakPlaces();
        counts.spilled = m->order->Spilled();
    }
    return counts;
}

// ---- Records handed on by a reader, as the merge of several scan files gives them

struct NcduRecordWriter::Impl {
    Destination to;
    std::string buffer;
    std::vector<std::uint64_t> devs;  // of the folders open on the way down

    void Flush()
    {
        to.out->Write(buffer);
        buffer.clear();
    }
    // The entry's own record, without the brace that ends it.
    void Append(const NcduEntry& e)
    {
        AppendEntry(buffer, e.name, nullptr);
        if (e.asize > 0)
            AppendField(buffer, "asize", e.asize);
        if (e.dsize > 0)
            AppendField(buffer, "dsize", e.dsize);
        if (devs.empty() || e.dev != devs.back())
            AppendField(buffer, "dev", e.dev);
        if (e.hasIno)
            AppendField(buffer, "ino", e.ino);
        if (e.hlnkc)
            buffer += ",\"hlnkc\":true";
        if (e.nlink > 0)
            AppendField(buffer, "nlink", e.nlink);
        if (e.notreg)
            buffer += ",\"notreg\":true";
        if (e.readError)
            buffer += ",\"read_error\":true";
        if (!e.excluded.empty()) {
            buffer += ",\"excluded\":";
            AppendString(buffer, e.excluded);
        }
        if (!e.other.empty()) {
            buffer += ',';
            buffer += e.other;
        }
        buffer += '}';
        // A buffer's worth at a time: few writes, and memory that does not grow.
        if (buffer.size() >= (1u << 16))
            Flush();
    }
};

NcduRecordWriter::NcduRecordWriter() : m(std::make_unique<Impl>()) {}

NcduRecordWriter::~NcduRecordWriter() = default;

bool NcduRecordWriter::Open(const std::string& filePath, std::int64_t timestamp, std::string& error,
                            SpecialTarget special)
{
    error.clear();
    m = std::make_unique<Impl>();
    if (!m->to.Open(filePath, special, error))
        return false;
    m->buffer = HeaderLine(timestamp);
    return true;
}

void NcduRecordWriter::BeginFolder(const NcduEntry& folder)
{
    m->buffer += m->devs.empty() ? "[" : ",\n[";
    m->Append(folder);
    m->devs.push_back(folder.dev);
}

void NcduRecordWriter::EndFolder()
{
    m->buffer += ']';
    m->devs.pop_back();
}

void NcduRecordWriter::Entry(const NcduEntry& entry)
{
    m->buffer += ",\n";
    m->Append(entry);
}

bool NcduRecordWriter::Finish(std::string& error)
{
    error.clear();
    if (!m->to.out) {
        error = "nothing was opened";
        return false;
    }
    m->buffer += ']';
    m->Flush();
    if (!m->to.out->ok() || !m->to.out->Finish()) {
        error = m->to.Error();
        return false;
    }
    return m->to.Commit(error);
}

}  // namespace formats
