/*
 * Turns a tree of kept folder totals into a short flat list and carries that list to and from a
 * tab-separated text file. SummarizeKept flattens the top levels of the tree, WriteScanSummary
 * puts one folder on each line, and ReadScanSummary takes the same five fields back in the same
 * order, so a change to one side needs its match on the other. The reader is strict: the first
 * line that does not parse ends it with a reason and no summary, not with part of one.
 */
#include "ScanSummary.h"

#include "sys/WholeFile.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>

namespace platform {
namespace {

// ReadScanSummary compares the whole line with this, so a change here makes the summaries already
// on disk unreadable.
constexpr std::string_view kHeader = "tallymap summary 1";

// A tab or newline in a name would split its line in the file, so a tab goes out as %09. The
// percent sign is escaped too ("50%" becomes "50%25"), or Unescape would take it for the start of
// an escape.
void AppendEscaped(std::string& out, std::string_view name)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (const char c : name) {
        // Where char is signed, a UTF-8 byte would be negative, count as below 0x20 and be
        // escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '%') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
}

bool Unescape(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        // Both digits must be there: for "%4" i + 2 is 2 and so is the size, which fails here
        // before from_chars could read past the end.
        if (i + 2 >= text.size())
            return false;
        // from_chars stops at the first byte that is no digit, so "%4g" parses as 4 and only the
        // test of end refuses it.
        const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (ec != std::errc() || end != text.data() + i + 3)
            return false;
        out += char(value);
        i += 2;
    }
    return true;
}

void AppendFigure(std::string& out, const std::optional<std::uint64_t>& figure)
{
    out += figure ? std::to_string(*figure) : "-";
}

// The text must be the number and nothing else: "12x" fails by end, a value too large for Number
// by ec. Signed types accept a minus sign, so a caller that needs a lower bound tests it itself.
template <class Number>
bool ParseNumber(std::string_view text, Number& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseFigure(std::string_view text, std::optional<std::uint64_t>& figure)
{
    if (text == "-") {
        figure.reset();
        return true;
    }
    std::uint64_t value = 0;
    if (!ParseNumber(text, value))
        return false;
    figure = value;
    return true;
}

// Empty fields count: the scanned folder's line ends in a tab because its path is empty, and still
// gives five. The views point into line and last only as long as its text.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

}  // namespace

ScanSummary SummarizeKept(const KeptTotals& kept, int depth)
{
    ScanSummary summary;
    summary.scannedAt = kept.scannedAt;
    if (kept.empty())
        return summary;
    const bool disk = kept.options.diskUsage;
    // Each folder before its sub-folders, in listing order: a walk down with a stack of its own.
    struct Step {
        std::uint32_t folder;
        int depth;
        std::string path;
    };
    std::vector<Step> todo{{0, 0, {}}};
    while (!todo.empty()) {
        Step step = std::move(todo.back());
        todo.pop_back();
        const KeptTotals::Folder& f = kept.folders[step.folder];
        SummaryFolder line;
        line.depth = step.depth;
        line.path = step.path;
        // bytesBelow is by the measure the scan showed and otherBelow by the other, so the option
        // decides which is which. With disk usage shown, bytesBelow 4096 and otherBelow 100 become
        // bytes 100 and onDisk 4096; without bothMeasures, bytes stays unknown.
        const std::optional<std::uint64_t> shown = f.bytesBelow;
        const std::optional<std::uint64_t> other =
            kept.bothMeasures ? std::optional<std::uint64_t>(f.otherBelow) : std::nullopt;
        line.bytes = disk ? other : shown;
        line.onDisk = disk ? shown : other;
        line.files = disk && kept.bothMeasures ? f.otherFiles : f.filesBelow;
        summary.folders.push_back(std::move(line));
        if (step.depth >= depth)
            continue;
        std::vector<Step> children;
        for (std::uint32_t c = f.firstChild; c != KeptTotals::kNone;
             c = kept.folders[c].nextSibling) {
            std::string path = step.path;
            if (!path.empty())
                path += '/';
            path += kept.Name(c);
            children.push_back({c, step.depth + 1, std::move(path)});
        }
        // Pushed in reverse so that the first child is popped first: with children A and B, A and
        // all below it are listed before B.
        todo.insert(todo.end(), std::make_move_iterator(children.rbegin()),
                    std::make_move_iterator(children.rend()));
    }
    return summary;
}

std::string SummaryPathFor(const std::string& scanPath)
{
    // PruneRememberedScans finds the summary to delete by this same rule, so changing it would
    // leave earlier summaries behind.
    constexpr std::string_view kScan = ".json.zst";
    if (scanPath.size() > kScan.size() &&
        scanPath.compare(scanPath.size() - kScan.size(), kScan.size(), kScan) == 0)
        return scanPath.substr(0, scanPath.size() - kScan.size()) + ".summary";
    return scanPath + ".summary";
}

bool WriteScanSummary(const std::string& path, const ScanSummary& summary, std::string& reason)
{
    std::string text(kHeader);
    text += "\nscanned\t" + std::to_string(summary.scannedAt) + '\n';
    for (const SummaryFolder& f : summary.folders) {
        text += std::to_string(f.depth) + '\t';
        AppendFigure(text, f.bytes);
        text += '\t';
        AppendFigure(text, f.onDisk);
        text += '\t' + std::to_string(f.files) + '\t';
        AppendEscaped(text, f.path);
        text += '\n';
    }
    return WriteWholeFile(path, text, reason);
}

std::optional<ScanSummary> ReadScanSummary(const std::string& path, std::string& reason)
{
    // Opening a stream need not set errno; zeroed first, an older error cannot be given as the
    // reason.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = path + ": " + (errno ? std::generic_category().message(errno) : "cannot be read");
        return std::nullopt;
    }
    const auto bad = [&](int line) {
        reason = path + ": line " + std::to_string(line) + " is not a summary's";
        return std::nullopt;
    };
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        return bad(1);
    ScanSummary summary;
    if (!std::getline(in, line))
        return bad(2);
    if (const auto f = Fields(line);
        f.size() != 2 || f[0] != "scanned" || !ParseNumber(f[1], summary.scannedAt))
        return bad(2);
    for (int number = 3; std::getline(in, line); ++number) {
        const auto f = Fields(line);
        SummaryFolder folder;
        if (f.size() != 5 || !ParseNumber(f[0], folder.depth) || folder.depth < 0 ||
            !ParseFigure(f[1], folder.bytes) || !ParseFigure(f[2], folder.onDisk) ||
            !ParseNumber(f[3], folder.files) || !Unescape(f[4], folder.path) ||
            (summary.folders.empty() && (folder.depth != 0 || !folder.path.empty())))
            return bad(number);
        summary.folders.push_back(std::move(folder));
    }
    // A file that ends after its time line has no bad line, yet lacks the scanned folder.
    if (summary.folders.empty())
        return bad(3);
    return summary;
}

}  // namespace platform
