// One tree of several scan files: each part is read through once, straight into the sink, with
// the folders on the way down to it opened before it and left open for the parts that follow.
#include "formats/NcduJson.h"

#include <algorithm>
#include <numeric>

namespace formats {
namespace {

struct Part {
    std::string file;
    std::vector<std::string> names;  // of its top folder's path, from the file system's root
    std::uint64_t bytes = 0;
    std::int64_t timestamp = 0;
};

// The names of an absolute path; false for a path that is not absolute or goes up.
bool SplitPath(const std::string& path, std::vector<std::string>& names)
{
    if (path.empty() || path.front() != '/')
        return false;
    names.clear();
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, end - at);
        if (name == "..")
            return false;
        if (!name.empty() && name != ".")
            names.push_back(name);
        at = end + 1;
    }
    return true;
}

std::string JoinPath(const std::vector<std::string>& names, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += "/" + names[i];
    return path.empty() ? std::string("/") : path;
}

bool IsPrefix(const std::vector<std::string>& outer, const std::vector<std::string>& inner)
{
    return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

// Hands one part on to the sink: its top folder renamed to its place below the common folder
// and left open for the parts inside it, its contents as they are.
class Merger final : public NcduSink {
public:
    // A part holds a folder where another part lies.
    struct Overlap {};

    Merger(NcduSink& sink, std::string rootName, std::size_t commonDepth)
        : m_sink(sink), m_rootName(std::move(rootName)), m_commonDepth(commonDepth)
    {
    }

    // holdsPart: another part lies inside this one, which may then hold files only.
    void StartPart(const Part& part, bool holdsPart)
    {
        m_pPart = &part;
        m_bHoldsPart = holdsPart;
        m_depth = 0;
    }

    void BeginFolder(const NcduEntry& folder) override
    {
        if (m_depth++ == 0) {
            OpenTo(folder);
            return;
        }
        if (m_depth == 2 && m_bHoldsPart)
            throw Overlap{};
        m_sink.BeginFolder(folder);
    }
    void EndFolder() override
    {
        if (--m_depth > 0)
            m_sink.EndFolder();
    }
    void Entry(const NcduEntry& entry) override { m_sink.Entry(entry); }
    bool KeepsOtherFields() const override { return m_sink.KeepsOtherFields(); }

    void CloseAll()
    {
        for (; !m_open.empty(); m_open.pop_back())
            m_sink.EndFolder();
    }

private:
    // Closes the open folders that do not lead to the part, opens those on the way down that
    // no part holds, then the part's top folder as its file gives it.
    void OpenTo(const NcduEntry& top)
    {
        const std::vector<std::string>& names = m_pPart->names;
        const std::size_t depth = names.size() - m_commonDepth;  // 0: the common folder
        // m_open[0] is the common folder; m_open[k] is names[m_commonDepth + k - 1].
        std::size_t keep = 1;
        while (keep < m_open.size() && keep < depth &&
               m_open[keep] == names[m_commonDepth + keep - 1])
            ++keep;
        for (; m_open.size() > keep; m_open.pop_back())
            m_sink.EndFolder();
        NcduEntry way;
        way.dev = top.dev;  // so that no device of their own is written
        if (m_open.empty() && depth > 0) {
            way.name = m_rootName;
            m_sink.BeginFolder(way);
            m_open.push_back(m_rootName);
        }
        while (m_open.size() < depth) {
            m_open.push_back(names[m_commonDepth + m_open.size() - 1]);
            way.name = m_open.back();
            m_sink.BeginFolder(way);
        }
        NcduEntry renamed = top;
        m_open.push_back(depth == 0 ? m_rootName : names.back());
        renamed.name = m_open.back();
        m_sink.BeginFolder(renamed);
    }

    NcduSink& m_sink;
    std::string m_rootName;
    std::size_t m_commonDepth;
    const Part* m_pPart = nullptr;
    bool m_bHoldsPart = false;
    std::uint64_t m_depth = 0;        // within the part being read
    std::vector<std::string> m_open;  // the merged tree's open folders, the common one first
};

}  // namespace

struct NcduMerge::Impl {
    std::vector<Part> parts;  // sorted by path
    std::size_t common = 0;   // names the parts' paths share
    NcduScanInfo info;
};

NcduMerge::NcduMerge() : m(std::make_unique<Impl>()) {}

NcduMerge::~NcduMerge() = default;

bool NcduMerge::Plan(const std::vector<std::string>& filePaths, std::string& error)
{
    error.clear();
    m = std::make_unique<Impl>();
    if (filePaths.empty()) {
        error = "no scan file to merge";
        return false;
    }
    std::vector<Part>& parts = m->parts;
    for (const std::string& file : filePaths) {
        if (file == kStandardInput) {
            error = "standard input cannot be one of several scan files: each is read twice";
            return false;
        }
        NcduScanInfo info;
        Part part;
        part.file = file;
        if (!ReadNcduHeader(file, info, part.bytes, error)) {
            error = file + ": " + error;
            return false;
        }
        if (!SplitPath(info.rootPath, part.names)) {
            error = file + ": its folder " + info.rootPath +
                    " is not an absolute path, so where it lies cannot be told";
            return false;
        }
        part.timestamp = info.timestamp;
        parts.push_back(std::move(part));
    }
    // A folder's parts come together, and a part before those inside it.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Part& a, const Part& b) { return a.names < b.names; });
    std::size_t common = parts.front().names.size();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].names == parts[i - 1].names) {
            error = parts[i - 1].file + " and " + parts[i].file + " are both scans of " +
                    JoinPath(parts[i].names, parts[i].names.size());
            return false;
        }
        const auto first = parts.front().names.begin();
        common = std::size_t(std::mismatch(first, first + std::ptrdiff_t(common),
                                           parts[i].names.begin(), parts[i].names.end())
                                 .first -
                             first);
    }
    m->common = common;
    NcduScanInfo& merged = m->info;
    merged.rootPath = JoinPath(parts.front().names, common);
    merged.progname = "tallymap";
    merged.majorVersion = 1;
    merged.minorVersion = 2;
    // The merged scan is as old as its oldest part.
    for (const Part& part : parts)
        if (part.timestamp > 0 && (merged.timestamp == 0 || part.timestamp < merged.timestamp))
            merged.timestamp = part.timestamp;
    return true;
}

const NcduScanInfo& NcduMerge::Info() const { return m->info; }

bool NcduMerge::Run(NcduSink& sink, std::string& error, const NcduMergeProgress& progress)
{
    error.clear();
    const std::vector<Part>& parts = m->parts;
    if (parts.empty()) {
        error = "no scan file to merge";
        return false;
    }
    const std::uint64_t total =
        std::accumulate(parts.begin(), parts.end(), std::uint64_t(0),
                        [](std::uint64_t sum, const Part& part) { return sum + part.bytes; });
    Merger merger(sink, m->info.rootPath, m->common);
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Sorted, the parts inside one follow it at once.
        const bool holdsPart = i + 1 < parts.size() && IsPrefix(parts[i].names, parts[i + 1].names);
        merger.StartPart(parts[i], holdsPart);
        NcduScanInfo info;
        const auto filled = [&](std::uint64_t bytesRead) {
            return !progress || progress(done + std::min(bytesRead, parts[i].bytes), total);
        };
        try {
            if (!ParseNcduExportFile(parts[i].file, merger, info, error, filled)) {
                if (error != "Cancelled")
                    error = parts[i].file + ": " + error;
                return false;
            }
        } catch (const Merger::Overlap&) {
            error = parts[i].file + " and " + parts[i + 1].file +
                    " overlap: " + JoinPath(parts[i + 1].names, parts[i + 1].names.size()) +
                    " lies in " + JoinPath(parts[i].names, parts[i].names.size()) +
                    ", which holds folders (a part that holds another may hold files only)";
            return false;
        }
        // The file was replaced since its start was read.
        std::vector<std::string> scratch;
        if (SplitPath(info.rootPath, scratch) && scratch != parts[i].names) {
            error = parts[i].file + ": it changed while it was read";
            return false;
        }
        done += parts[i].bytes;
    }
    merger.CloseAll();
    return true;
}

bool WriteNcduMerge(const std::string& filePath, const std::vector<std::string>& parts,
                    std::string& error, const NcduMergeProgress& progress, SpecialTarget special)
{
    NcduMerge merge;
    NcduRecordWriter out;
    if (!merge.Plan(parts, error) || !out.Open(filePath, merge.Info().timestamp, error, special))
        return false;
    // Unfinished, the writer leaves no file behind.
    return merge.Run(out, error, progress) && out.Finish(error);
}

}  // namespace formats
