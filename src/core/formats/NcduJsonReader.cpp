// Reading the export: a pull parser over a fixed buffer, iterative (a file's nesting is as
// deep as its tree, so no recursion), that hands each entry on as soon as it is read.
#include "formats/NcduJson.h"

#include "formats/Compression.h"
#include "kept/WalkRecords.h"
#include "sys/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace formats {
namespace {

struct ParseError {
    std::string message;
    std::uint64_t offset;
};
// More folders or name bytes than the kept totals can index, or than the limit allows.
struct TooManyFolders {};
// What is kept of a string while it is read is bounded, so that one without end (a few KB
// of compressed data hold gigabytes) is refused rather than taken into memory. A name is at
// most 255 bytes on Linux, but 255 UTF-16 units (up to 765 bytes of UTF-8) on Windows and
// macOS, where gdu and ncdu write scan files too; one longer than a whole Linux path is no
// name of any system.
constexpr std::size_t kNameBytes = 4096;
// The top folder's name is its path, which Windows lets be 32,767 UTF-16 units long.
constexpr std::size_t kTopPathBytes = 128 * 1024;
// The fields of an entry copied through as written (KeepsOtherFields).
constexpr std::size_t kOtherFieldsBytes = 64 * 1024;
// The bytes recorded would pass the record's limit.
struct RecordFull {};
// The progress callback asked for the end.
struct Stopped {};
// The bytes could not be had: a failed read, damaged or cut-short compressed data.
struct InputError {
    std::string message;
};

// The bytes of the file, a buffer at a time, with the offset of each.
class Input {
public:
    explicit Input(int fd) : m_pDecoder(std::make_unique<Decoder>(fd)), m_storage(1 << 20) {}
    explicit Input(std::string_view text)
        : m_p(text.data()), m_end(text.data() + text.size()), m_start(text.data())
    {
    }

    int Peek()
    {
        if (m_p == m_end && !Fill())
            return -1;
        return static_cast<unsigned char>(*m_p);
    }
    int Get()
    {
        const int c = Peek();
        if (c >= 0) {
            if (m_pRecord)
                Record(m_p, m_p + 1);
            ++m_p;
        }
        return c;
    }
    std::uint64_t Offset() const { return m_base + std::uint64_t(m_p - m_start); }

    // The bytes buffered from here on, for a run that needs no look at each one.
    const char* begin() const { return m_p; }
    const char* end() const { return m_end; }
    void Skip(const char* to)
    {
        if (m_pRecord)
            Record(m_p, to);
        m_p = to;
    }
    // While set, the bytes taken are appended to it, up to m_recordLimit bytes in all; past
    // that RecordFull is thrown.
    std::string* m_pRecord = nullptr;
    std::size_t m_recordLimit = 0;
    // Called after each buffer read from the descriptor with the bytes taken from it so far
    // (compressed ones for a compressed file); false stops the parse.
    std::function<bool(std::uint64_t)> m_fnFilled;
    // While a stream gives nothing, fnFilled is asked all the same, so that a read can be
    // stopped.
    void AskWhileWaiting()
    {
        if (m_pDecoder)
            m_pDecoder->SetWaiting(
                [this] { return !m_fnFilled || m_fnFilled(m_pDecoder->SourceBytes()); });
    }

private:
    void Record(const char* from, const char* to)
    {
        if (std::size_t(to - from) > m_recordLimit - std::min(m_recordLimit, m_pRecord->size()))
            throw RecordFull{};
        m_pRecord->append(from, to);
    }
    bool Fill()
    {
        if (!m_pDecoder)
            return false;
        m_base += std::uint64_t(m_end - m_start);
        const std::ptrdiff_t n = m_pDecoder->Read(m_storage.data(), m_storage.size());
        if (n < 0 && m_pDecoder->Stopped())
            throw Stopped{};
        if (n < 0)
            throw InputError{m_pDecoder->error()};
        m_start = m_p = m_storage.data();
        m_end = m_p + n;
        if (m_fnFilled && !m_fnFilled(m_pDecoder->SourceBytes()))
            throw Stopped{};
        return n > 0;
    }

    std::unique_ptr<Decoder> m_pDecoder;
    std::vector<char> m_storage;
    const char* m_p = nullptr;
    const char* m_end = nullptr;
    const char* m_start = nullptr;
    std::uint64_t m_base = 0;
};

class Parser {
public:
    Parser(Input& in, NcduSink& sink, NcduScanInfo& info) : m_in(in), m_sink(sink), m_info(info) {}
    void Run();

private:
    [[noreturn]] void Fail(const std::string& what, std::uint64_t offset)
    {
        throw ParseError{what, offset};
    }
    [[noreturn]] void Expected(const char* what)
    {
        const std::uint64_t at = m_in.Offset();
        if (m_in.Peek() < 0)
            Fail("unexpected end of file", at);
        Fail(std::string("expected ") + what, at);
    }
    void SkipSpace()
    {
        for (int c = m_in.Peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = m_in.Peek())
            m_in.Get();
    }
    void Expect(char c, const char* what)
    {
        SkipSpace();
        if (m_in.Peek() != static_cast<unsigned char>(c))
            Expected(what);
        m_in.Get();
    }
    // The next non-blank byte, taken.
    int Next()
    {
        SkipSpace();
        return m_in.Peek();
    }

    struct Number {
        std::uint64_t value = 0;  // when whole and fits
        bool whole = true;        // no sign, fraction or exponent
        bool fits = true;
    };

    // A string into out (nullptr: passed over), refused when it would keep more than limit
    // bytes; what names it in the message.
    void ReadString(std::string* out, std::size_t limit = kNameBytes,
                    const char* what = "a string");
    void ReadEscape(std::string* out, std::uint64_t at);
    void ReadHex(std::uint32_t& unit);
    Number ReadNumber();
    std::uint64_t ReadWhole();
    bool ReadBool();
    void ReadLiteral(const char* word);
    void SkipValue();
    void KeepValue();
    void ReadMetadata();
    void ReadEntry(NcduEntry& entry, bool top = false);
    void ReadTree();

    Input& m_in;
    NcduSink& m_sink;
    NcduScanInfo& m_info;
    std::string m_key;
    std::string m_name;
    std::string m_excluded;
    std::string m_other;
    bool m_bKeepOther = false;
    std::vector<std::uint64_t> m_devs;  // of the folders open on the way down
};

void Parser::ReadHex(std::uint32_t& unit)
{
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = m_in.Peek();
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            Expected("four hex digits after \\u");
        m_in.Get();
        unit = unit * 16 + std::uint32_t(digit);
    }
}

void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// A string at the next byte, decoded; out may be null to only pass over it. Bytes that are
// not escapes are taken as they are, valid UTF-8 or not: that is how names travel.
void Parser::ReadString(std::string* out, std::size_t limit, const char* what)
{
    SkipSpace();
    const std::uint64_t start = m_in.Offset();
    if (m_in.Peek() != '"')
        Expected("a string");
    m_in.Get();
    if (out)
        out->clear();
    const auto tooLong = [&] {
        Fail(std::string(what) + " longer than " + std::to_string(limit) + " bytes", start);
    };
    for (;;) {
        // The run up to the next quote, backslash or control character in one step.
        const char* p = m_in.begin();
        const char* end = m_in.end();
        const char* run = p;
        while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
            ++p;
        if (out && std::size_t(p - run) > limit - out->size())
            tooLong();
        if (out)
            out->append(run, p);
        m_in.Skip(p);

        const std::uint64_t at = m_in.Offset();
        const int c = m_in.Peek();
        if (c < 0)
            Fail("unexpected end of file", at);
        if (p == end)
            continue;  // the buffer was refilled
        m_in.Get();
        if (c == '"')
            return;
        if (c < 0x20)
            Fail("control character in a string", at);
        ReadEscape(out, at);
        if (out && out->size() > limit)
            tooLong();
    }
}

// The escape after a backslash. A surrogate pair is one character; a lone half is kept as
// the three bytes its number would take.
void Parser::ReadEscape(std::string* out, std::uint64_t at)
{
    std::uint32_t high = 0;  // a first half waiting for its second
    const auto flushHigh = [&] {
        if (high && out)
            AppendUtf8(*out, high);
        high = 0;
    };
    for (int e = m_in.Get();; e = m_in.Get()) {
        if (e == 'u') {
            std::uint32_t unit = 0;
            ReadHex(unit);
            if (high && unit >= 0xDC00 && unit < 0xE000) {
                if (out)
                    AppendUtf8(*out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            flushHigh();
            if (unit >= 0xD800 && unit < 0xDC00 && m_in.Peek() == '\\') {
                high = unit;
                at = m_in.Offset();
                m_in.Get();
                continue;
            }
            if (out)
                AppendUtf8(*out, unit);
            return;
        }
        flushHigh();
        char plain = 0;
        switch (e) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        default:
            if (e < 0)
                Fail("unexpected end of file", at + 1);
            Fail("bad escape in a string", at);
        }
        if (out)
            *out += plain;
        return;
    }
}

// A JSON number at the next byte.
Parser::Number Parser::ReadNumber()
{
    Number n;
    const auto digits = [&](bool keep) {
        if (m_in.Peek() < '0' || m_in.Peek() > '9')
            Expected("a digit");
        for (int c = m_in.Peek(); c >= '0' && c <= '9'; c = m_in.Peek()) {
            const auto digit = std::uint64_t(c - '0');
            if (keep && n.value > (~std::uint64_t(0) - digit) / 10)
                n.fits = false;
            if (keep && n.fits)
                n.value = n.value * 10 + digit;
            m_in.Get();
        }
    };
    SkipSpace();
    const std::uint64_t at = m_in.Offset();
    if (m_in.Peek() == '-') {
        m_in.Get();
        n.whole = false;
    }
    const bool zero = m_in.Peek() == '0';
    digits(true);
    if (zero && m_in.Offset() - at > (n.whole ? 1u : 2u))
        Fail("a number with a leading zero", at);
    if (m_in.Peek() == '.') {
        m_in.Get();
        n.whole = false;
        digits(false);
    }
    if (m_in.Peek() == 'e' || m_in.Peek() == 'E') {
        m_in.Get();
        n.whole = false;
        if (m_in.Peek() == '+' || m_in.Peek() == '-')
            m_in.Get();
        digits(false);
    }
    return n;
}

// A whole number from 0 to 2^64 - 1: the only numbers the entries hold.
std::uint64_t Parser::ReadWhole()
{
    SkipSpace();
    const std::uint64_t at = m_in.Offset();
    const int c = m_in.Peek();
    if (c != '-' && (c < '0' || c > '9'))
        Expected("a whole number");
    const Number n = ReadNumber();
    if (!n.whole)
        Fail("expected a whole number", at);
    if (!n.fits)
        Fail("number out of range", at);
    return n.value;
}

void Parser::ReadLiteral(const char* word)
{
    const std::uint64_t at = m_in.Offset();
    for (const char* w = word; *w; ++w) {
        const int c = m_in.Get();
        if (c < 0)
            Fail("unexpected end of file", m_in.Offset());
        if (c != static_cast<unsigned char>(*w))
            Fail(std::string("expected ") + word, at);
    }
}

bool Parser::ReadBool()
{
    const int c = Next();
    if (c == 't') {
        ReadLiteral("true");
        return true;
    }
    if (c == 'f') {
        ReadLiteral("false");
        return false;
    }
    Expected("true or false");
}

// Any JSON value, checked and dropped: the fields this reader has no use for.
void Parser::SkipValue()
{
    std::vector<char> open;  // '[' or '{' for each container not yet closed
    const auto key = [&] {
        ReadString(nullptr);
        Expect(':', "':'");
    };
    for (;;) {
        const int c = Next();
        if (c == '"') {
            ReadString(nullptr);
        } else if (c == '[' || c == '{') {
            m_in.Get();
            const char close = c == '[' ? ']' : '}';
            if (Next() == close) {
                m_in.Get();
            } else {
                open.push_back(char(c));
                if (c == '{')
                    key();
                continue;
            }
        } else if (c == 't') {
            ReadLiteral("true");
        } else if (c == 'f') {
            ReadLiteral("false");
        } else if (c == 'n') {
            ReadLiteral("null");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            ReadNumber();
        } else {
            Expected("a value");
        }
        // After a value: the next one in its container, or the container's end.
        for (;;) {
            if (open.empty())
                return;
            const bool inArray = open.back() == '[';
            const int d = Next();
            if (d == ',') {
                m_in.Get();
                if (!inArray)
                    key();
                break;
            }
            if (d != (inArray ? ']' : '}'))
                Expected(inArray ? "',' or ']'" : "',' or '}'");
            m_in.Get();
            open.pop_back();
        }
    }
}

// The value of the field m_key, checked and appended to m_other as the file writes it. A key
// that would need escaping is no field of any known tool: it is dropped.
void Parser::KeepValue()
{
    const bool plain = std::all_of(m_key.begin(), m_key.end(), [](char c) {
        return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
    });
    if (!plain) {
        SkipValue();
        return;
    }
    m_other += m_other.empty() ? "\"" : ",\"";
    m_other += m_key;
    m_other += "\":";
    SkipSpace();
    const std::uint64_t at = m_in.Offset();
    struct Recording {
        Input& in;
        ~Recording() { in.m_pRecord = nullptr; }
    } recording{m_in};
    m_in.m_pRecord = &m_other;
    m_in.m_recordLimit = kOtherFieldsBytes;
    try {
        SkipValue();
    } catch (const RecordFull&) {
        Fail("an entry's other fields longer than " + std::to_string(kOtherFieldsBytes) + " bytes",
             at);
    }
}

void Parser::ReadMetadata()
{
    Expect('{', "the metadata object");
    if (Next() == '}') {
        m_in.Get();
        return;
    }
    for (;;) {
        ReadString(&m_key);
        Expect(':', "':'");
        if (m_key == "progname") {
            ReadString(&m_info.progname);
        } else if (m_key == "progver") {
            ReadString(&m_info.progver);
        } else if (m_key == "timestamp" && Next() >= '0' && Next() <= '9') {
            const Number n = ReadNumber();  // a fraction, if any, does not matter
            m_info.timestamp =
                !n.fits || n.value > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(n.value);
        } else {
            SkipValue();
        }
        if (Next() == '}') {
            m_in.Get();
            return;
        }
        Expect(',', "',' or '}'");
    }
}

// An entry's object at the next byte; dev falls back to that of the folder it lies in. The
// top folder's name is its path.
void Parser::ReadEntry(NcduEntry& entry, bool top)
{
    entry = NcduEntry{};
    SkipSpace();
    const std::uint64_t at = m_in.Offset();
    Expect('{', "'{'");
    bool named = false, hasDev = false;
    m_excluded.clear();
    m_other.clear();
    if (Next() != '}') {
        for (;;) {
            ReadString(&m_key);
            Expect(':', "':'");
            if (m_key == "name") {
                SkipSpace();
                const std::uint64_t nameAt = m_in.Offset();
                if (top)
                    ReadString(&m_name, kTopPathBytes, "a top folder's path");
                else
                    ReadString(&m_name, kNameBytes, "a name");
                // A name is a file's, or the root's path: neither can hold a NUL.
                if (m_name.find('\0') != std::string::npos)
                    Fail("a name holding NUL", nameAt);
                named = true;
            } else if (m_key == "asize") {
                entry.asize = ReadWhole();
            } else if (m_key == "dsize") {
                entry.dsize = ReadWhole();
            } else if (m_key == "dev") {
                entry.dev = ReadWhole();
                hasDev = true;
            } else if (m_key == "ino") {
                entry.ino = ReadWhole();
                entry.hasIno = true;
            } else if (m_key == "mtime" && m_bKeepOther) {
                // Copied through as written, for a sink that writes the entry again.
                KeepValue();
                const std::size_t value = m_other.rfind(':') + 1;
                std::from_chars(m_other.data() + value, m_other.data() + m_other.size(),
                                entry.mtime);
                entry.hasMtime = true;
            } else if (m_key == "mtime") {
                entry.mtime = std::int64_t(ReadWhole());
                entry.hasMtime = true;
            } else if (m_key == "nlink") {
                entry.nlink = ReadWhole();
            } else if (m_key == "hlnkc") {
                entry.hlnkc = ReadBool();
            } else if (m_key == "read_error") {
                entry.readError = ReadBool();
            } else if (m_key == "notreg") {
                entry.notreg = ReadBool();
            } else if (m_key == "excluded") {
                ReadString(&m_excluded);
            } else if (m_bKeepOther) {
                KeepValue();
            } else {
                SkipValue();
            }
            if (Next() == '}')
                break;
            Expect(',', "',' or '}'");
        }
    }
    m_in.Get();
    if (!named)
        Fail("an entry without a name", at);
    entry.name = m_name;
    entry.excluded = m_excluded;
    entry.other = m_other;
    if (!hasDev)
        entry.dev = m_devs.empty() ? 0 : m_devs.back();
}

// The root folder's array and everything in it, at the next byte.
void Parser::ReadTree()
{
    NcduEntry entry;
    Expect('[', "the root folder's array");
    bool folderStarts = true;  // just past a '[': the folder's own entry comes next
    for (;;) {
        if (folderStarts) {
            ReadEntry(entry, m_devs.empty());
            if (m_devs.empty())
                m_info.rootPath = entry.name;
            m_devs.push_back(entry.dev);
            m_sink.BeginFolder(entry);
            folderStarts = false;
        }
        const int c = Next();
        if (c == ']') {
            m_in.Get();
            m_devs.pop_back();
            m_sink.EndFolder();
            if (m_devs.empty())
                return;
            continue;
        }
        if (c != ',')
            Expected("',' or ']'");
        m_in.Get();
        const int d = Next();
        if (d == '[') {
            m_in.Get();
            folderStarts = true;
        } else if (d == '{') {
            ReadEntry(entry);
            m_sink.Entry(entry);
        } else {
            Expected("'{' or '['");
        }
    }
}

void Parser::Run()
{
    m_info = NcduScanInfo{};
    m_bKeepOther = m_sink.KeepsOtherFields();
    Expect('[', "'[' at the start of the export");
    SkipSpace();
    const std::uint64_t versionAt = m_in.Offset();
    m_info.majorVersion = ReadWhole();
    if (m_info.majorVersion != 1)
        Fail("unsupported format version " + std::to_string(m_info.majorVersion), versionAt);
    Expect(',', "','");
    m_info.minorVersion = ReadWhole();
    Expect(',', "','");
    ReadMetadata();
    Expect(',', "','");
    ReadTree();
    // Anything after the root is of no concern, but must still be JSON.
    for (;;) {
        const int c = Next();
        if (c == ']') {
            m_in.Get();
            break;
        }
        if (c != ',')
            Expected("',' or ']'");
        m_in.Get();
        SkipValue();
    }
    if (Next() >= 0)
        Fail("unexpected data after the export", m_in.Offset());
}

bool Parse(Input& in, NcduSink& sink, NcduScanInfo& info, std::string& error)
{
    error.clear();
    try {
        Parser(in, sink, info).Run();
        return true;
    } catch (const ParseError& e) {
        error = e.message + " at byte " + std::to_string(e.offset);
        return false;
    } catch (const InputError& e) {
        error = e.message;
        return false;
    }
}

// Per-folder totals as the live scan keeps them.
class TotalsBuilder final : public NcduSink {
public:
    TotalsBuilder(platform::KeptTotals& totals, const platform::ScanOptions& options,
                  const Input& in, std::uint64_t folderLimit, bool keepFiles)
        : m_totals(totals), m_options(options), m_in(in), m_folderLimit(folderLimit),
          m_bKeepFiles(keepFiles)
    {
        m_keeper.Configure(&m_share, platform::kKeptFilesBudget, options.diskUsage);
    }

    std::uint64_t Folders() const { return m_totals.folders.size(); }
    std::uint64_t Files() const { return m_files; }
    std::uint64_t Bytes() const { return m_options.diskUsage ? m_countedDisk : m_counted; }

    void BeginFolder(const NcduEntry& e) override
    {
        if (m_skipDepth > 0 ||
            (m_options.skipDotFolders && !m_open.empty() && !e.name.empty() && e.name[0] == '.')) {
            ++m_skipDepth;
            return;
        }
        std::uint32_t flags = 0;
        if (e.readError)
            flags |= platform::KeptTotals::kUnreadable;
        if (IsMountPoint(e)) {
            // Not entered: whatever the file lists inside is not counted.
            AddFolder(e.name, flags | platform::KeptTotals::kOtherFileSystem);
            ++m_skipDepth;
            return;
        }
        const std::uint32_t index = AddFolder(e.name, flags);
        m_open.push_back({index, platform::KeptTotals::kNone});
        // On disk a folder's own blocks count, as du counts them; its byte size does not.
        Count(m_countedDisk, e.dsize);
        platform::KeptTotals::Folder& folder = m_totals.folders[index];
        folder.otherOwn += e.dsize;
        folder.otherBelow += e.dsize;
    }

    void EndFolder() override
    {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return;
        }
        const platform::KeptTotals::Folder done = m_totals.folders[m_open.back().index];
        m_open.pop_back();
        if (!m_open.empty()) {
            platform::KeptTotals::Folder& parent = m_totals.folders[m_open.back().index];
            parent.bytesBelow += done.bytesBelow;
            parent.filesBelow += done.filesBelow;
            parent.otherBelow += done.otherBelow;
            parent.otherFiles += done.otherFiles;
        }
    }

    void Entry(const NcduEntry& e) override
    {
        if (m_skipDepth > 0)
            return;
        if (IsMountPoint(e)) {
            // A mount point written as a plain entry is still a folder not entered.
            BeginFolder(e);
            EndFolder();
            return;
        }
        // Excluded by a pattern: not counted by the tool that wrote it, and of no known size.
        if (!e.excluded.empty())
            return;
        // A name that could not be looked at: not counted, and its folder not fully read.
        if (e.readError) {
            m_totals.folders[m_open.back().index].flags |= platform::KeptTotals::kUnreadable;
            return;
        }
        const std::uint32_t in = m_open.back().index;
        // Byte sizes of every name; on disk, a file of several links once.
        Count(m_counted, e.asize);
        ++m_files;
        Keep(e, in);
        platform::KeptTotals::Folder& folder = m_totals.folders[in];
        folder.ownBytes += e.asize;
        folder.bytesBelow += e.asize;
        ++folder.filesBelow;
        if (e.hasMtime)
            folder.newestOwn = std::max(folder.newestOwn, e.mtime);
        if (e.hasIno && (e.nlink > 1 || e.hlnkc)) {
            const auto [it, isNew] =
                m_linkIds.try_emplace({e.dev, e.ino}, std::uint32_t(m_linkFiles.size()));
            if (isNew) {
                Count(m_countedDisk, e.dsize);
                m_linkFiles.push_back({e.dsize, 0});
            }
            m_sightings.emplace_back(it->second, in);
            return;
        }
        Count(m_countedDisk, e.dsize);
        folder.otherOwn += e.dsize;
        folder.otherBelow += e.dsize;
        ++folder.otherFiles;
    }

    // The largest files by name, as the walk keeps them; a folder with files that were not
    // kept is marked so.
    void KeepFiles()
    {
        if (!m_bKeepFiles) {
            m_totals.files.anyDropped = true;
            for (platform::KeptTotals::Folder& folder : m_totals.folders)
                folder.flags |= platform::KeptTotals::kFilesDropped;
            return;
        }
        platform::MergeKeptFiles({&m_keeper}, {0}, m_totals);
        std::vector<std::uint32_t> kept(m_offered.size(), 0);
        for (const platform::KeptFile& f : m_totals.files.list)
            ++kept[f.folder];
        for (std::size_t i = 0; i < m_offered.size() && i < m_totals.folders.size(); ++i)
            if (kept[i] < m_offered[i])
                m_totals.folders[i].flags |= platform::KeptTotals::kFilesDropped;
        std::vector<std::uint32_t>().swap(m_offered);
    }

    // Space on disk: each file with several links as the live walk counts it.
    void AddLinkedFiles()
    {
        if (!m_sightings.empty())
            platform::AddLinkedFiles(m_sightings, m_linkFiles, m_totals);
    }

private:
    // Every folder's total is at most the sum of all that is counted once: while that sum
    // fits in 64 bits, none of them can wrap.
    void Count(std::uint64_t& counted, std::uint64_t size)
    {
        if (size > ~std::uint64_t(0) - counted)
            throw ParseError{"sizes that add up past 2^64 bytes", m_in.Offset()};
        counted += size;
    }

    void Keep(const NcduEntry& e, std::uint32_t folder)
    {
        if (!m_bKeepFiles)
            return;
        if (m_offered.size() <= folder)
            m_offered.resize(m_totals.folders.size(), 0);
        ++m_offered[folder];
        m_name.assign(e.name);
        m_keeper.OfferFile(m_name.c_str(), e.asize, e.dsize, e.mtime, nullptr, 0, folder);
    }

    static bool IsMountPoint(const NcduEntry& e)
    {
        return e.excluded == "othfs" || e.excluded == "otherfs" || e.excluded == "kernfs";
    }

    std::uint32_t AddFolder(std::string_view name, std::uint32_t flags)
    {
        using Kept = platform::KeptTotals;
        if (m_totals.folders.size() >= Kept::kNone - 1 || m_totals.folders.size() > m_folderLimit ||
            m_totals.names.size() + name.size() > 0xFFFFFFFFu)
            throw TooManyFolders{};
        const auto index = std::uint32_t(m_totals.folders.size());
        Kept::Folder folder;
        folder.nameOffset = std::uint32_t(m_totals.names.size());
        folder.nameLength = std::uint32_t(name.size());
        folder.flags = flags;
        m_totals.names.append(name);
        if (!m_open.empty()) {
            Open& parent = m_open.back();
            folder.parent = parent.index;
            if (parent.lastChild == Kept::kNone)
                m_totals.folders[parent.index].firstChild = index;
            else
                m_totals.folders[parent.lastChild].nextSibling = index;
            parent.lastChild = index;
        }
        m_totals.folders.push_back(folder);
        return index;
    }

    struct Open {
        std::uint32_t index;
        std::uint32_t lastChild;
    };
    struct LinkHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const
        {
            return std::hash<std::uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
        }
    };

    platform::KeptTotals& m_totals;
    const platform::ScanOptions& m_options;
    std::vector<Open> m_open;
    const Input& m_in;
    std::uint64_t m_folderLimit;      // below the top folder
    std::uint64_t m_counted = 0;      // byte sizes
    std::uint64_t m_countedDisk = 0;  // space on disk
    std::uint64_t m_files = 0;
    std::uint64_t m_skipDepth = 0;  // inside a folder left out or not entered
    // Space on disk: each file with several links (by dev and ino) and its bytes, and the
    // folders its names lie in, (file, folder).
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t, LinkHash> m_linkIds;
    std::vector<platform::LinkSet::File> m_linkFiles;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_sightings;
    platform::FileShare m_share;
    platform::FileKeeper m_keeper;
    bool m_bKeepFiles = true;
    std::vector<std::uint32_t> m_offered;  // files offered to the keeper, per folder
    std::string m_name;
};

// Runs parse(builder, found) and makes totals and info of what it read; offsets is the input
// whose offset a refusal of the sizes names. parse reports progress itself.
template <class Parse>
bool Collect(const Input& offsets, const platform::ScanOptions& options,
             platform::KeptTotals& totals, NcduScanInfo& info, std::string& error,
             const NcduReadLimits& limits, const Parse& parse)
{
    platform::KeptTotals read;
    read.options = options;
    read.options.diskUsage = false;  // byte sizes first, then the measure asked for
    TotalsBuilder builder(read, options, offsets, limits.folders, limits.keepFiles);
    NcduScanInfo found;
    try {
        if (!parse(builder, found))
            return false;
        builder.AddLinkedFiles();
        builder.KeepFiles();
        read.bothMeasures = true;
        read.UseMeasure(options.diskUsage);
    } catch (const Stopped&) {
        error = "Cancelled";
        return false;
    } catch (const TooManyFolders&) {
        error = builder.Folders() > limits.folders
                    ? "it holds more than " + std::to_string(limits.folders) +
                          " folders, the most a scan file may have (KeepFolders in the "
                          "settings file)"
                    : std::string("too many folders to keep");
        return false;
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        return false;
    }
    read.scannedAt = found.timestamp;
    totals = std::move(read);
    info = std::move(found);
    return true;
}

bool ReadInto(Input& in, const platform::ScanOptions& options, platform::KeptTotals& totals,
              NcduScanInfo& info, std::string& error, const NcduReadLimits& limits = {})
{
    return Collect(in, options, totals, info, error, limits,
                   [&](TotalsBuilder& builder, NcduScanInfo& found) {
                       if (limits.progress)
                           in.m_fnFilled = [&](std::uint64_t bytesRead) {
                               return limits.progress(
                                   NcduReadProgress{bytesRead, limits.fileBytes, builder.Folders(),
                                                    builder.Files(), builder.Bytes()});
                           };
                       return Parse(in, builder, found, error);
                   });
}

// A scan file named by its path, opened for reading: only a regular file, and without
// waiting for a pipe's writer.
bool OpenRegular(const std::string& filePath, platform::UniqueFd& fd, struct stat& st,
                 std::string& error)
{
    // Without O_NONBLOCK a pipe with no writer would hold the open forever.
    fd = platform::UniqueFd(::open(filePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        error = std::generic_category().message(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode)    ? "it is a folder, not a file"
                : S_ISFIFO(st.st_mode) ? "it is a pipe, not a regular file"
                : S_ISSOCK(st.st_mode) ? "it is a socket, not a regular file"
                                       : "it is a device, not a regular file";
        return false;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

// The header has been read: the parse ends at the top folder's entry.
struct HeaderRead {};
class HeaderSink final : public NcduSink {
public:
    void BeginFolder(const NcduEntry&) override { throw HeaderRead{}; }
    void EndFolder() override {}
    void Entry(const NcduEntry&) override {}
};

}  // namespace

bool ParseNcduExport(int fd, NcduSink& sink, NcduScanInfo& info, std::string& error)
{
    Input in(fd);
    return Parse(in, sink, info, error);
}

bool ParseNcduExportText(std::string_view text, NcduSink& sink, NcduScanInfo& info,
                         std::string& error)
{
    Input in(text);
    return Parse(in, sink, info, error);
}

bool ReadNcduExport(const std::string& filePath, const platform::ScanOptions& options,
                    platform::KeptTotals& totals, NcduScanInfo& info, std::string& error,
                    const NcduReadLimits& limits)
{
    struct stat st {};
    NcduReadLimits sized = limits;
    if (filePath == kStandardInput) {
        // Whatever the shell connected, read as it streams; its size is known only when it
        // is a file.
        if (::fstat(STDIN_FILENO, &st) != 0) {
            error = "standard input: " + std::generic_category().message(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode) || ::isatty(STDIN_FILENO)) {
            error = S_ISDIR(st.st_mode) ? "standard input is a folder, not a scan file"
                                        : "standard input is a terminal, not a scan file";
            return false;
        }
        sized.fileBytes = S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : 0;
        Input in(STDIN_FILENO);
        if (!S_ISREG(st.st_mode))
            in.AskWhileWaiting();
        return ReadInto(in, options, totals, info, error, sized);
    }
    platform::UniqueFd fd;
    if (!OpenRegular(filePath, fd, st, error))
        return false;
    Input in(fd.get());
    sized.fileBytes = std::uint64_t(st.st_size);
    return ReadInto(in, options, totals, info, error, sized);
}

bool ReadNcduExportStream(int fd, const platform::ScanOptions& options,
                          platform::KeptTotals& totals, NcduScanInfo& info, std::string& error,
                          const NcduReadLimits& limits)
{
    Input in(fd);
    in.AskWhileWaiting();
    return ReadInto(in, options, totals, info, error, limits);
}

bool ReadNcduExportText(std::string_view text, const platform::ScanOptions& options,
                        platform::KeptTotals& totals, NcduScanInfo& info, std::string& error)
{
    Input in(text);
    return ReadInto(in, options, totals, info, error);
}

bool ReadNcduHeader(const std::string& filePath, NcduScanInfo& info, std::uint64_t& fileBytes,
                    std::string& error)
{
    platform::UniqueFd fd;
    struct stat st {};
    if (!OpenRegular(filePath, fd, st, error))
        return false;
    fileBytes = std::uint64_t(st.st_size);
    Input in(fd.get());
    HeaderSink sink;
    try {
        if (Parse(in, sink, info, error))
            error = "it holds no folder";  // cannot be: a parsed file has its top folder
        else if (error.find(" at byte ") != std::string::npos)
            error = "it is not a scan file: " + error;
        return false;
    } catch (const HeaderRead&) {
        return true;
    }
}

bool ParseNcduExportFile(const std::string& filePath, NcduSink& sink, NcduScanInfo& info,
                         std::string& error, const std::function<bool(std::uint64_t)>& filled)
{
    platform::UniqueFd fd;
    struct stat st {};
    if (!OpenRegular(filePath, fd, st, error))
        return false;
    Input in(fd.get());
    in.m_fnFilled = filled;
    try {
        return Parse(in, sink, info, error);
    } catch (const Stopped&) {
        error = "Cancelled";
        return false;
    }
}

bool ReadNcduExports(const std::vector<std::string>& filePaths,
                     const platform::ScanOptions& options, platform::KeptTotals& totals,
                     NcduScanInfo& info, std::string& error, const NcduReadLimits& limits)
{
    if (filePaths.size() == 1)
        return ReadNcduExport(filePaths.front(), options, totals, info, error, limits);
    // The merge reads one file after another: an offset within the one at fault is in its
    // own message.
    const Input offsets{std::string_view()};
    return Collect(offsets, options, totals, info, error, limits,
                   [&](TotalsBuilder& builder, NcduScanInfo& found) {
                       NcduMerge merge;
                       if (!merge.Plan(filePaths, error))
                           return false;
                       NcduMergeProgress progress;
                       if (limits.progress)
                           progress = [&](std::uint64_t bytesRead, std::uint64_t fileBytes) {
                               return limits.progress(
                                   NcduReadProgress{bytesRead, fileBytes, builder.Folders(),
                                                    builder.Files(), builder.Bytes()});
                           };
                       found = merge.Info();
                       return merge.Run(builder, error, progress);
                   });
}

}  // namespace formats
