/*
 * Turns a scan file into comparable text: the parser calls a sink for each folder and entry, the
 * sink adds a line per call under a stack of open folder paths, and the lines are sorted after a
 * successful parse.
 */
#include "ScanEntries.h"

#include "formats/NcduJson.h"

#include <algorithm>

namespace fixture {
namespace {

class Flattener final : public formats::NcduSink {
public:
    std::vector<std::string> lines;

    void BeginFolder(const formats::NcduEntry& folder) override
    {
        // An empty stack marks the top folder, so "A" inside it becomes "./A" and a file "f" there
        // "./A/f".
        m_path.push_back(m_path.empty() ? std::string(".")
                                        : m_path.back() + "/" + std::string(folder.name));
        Add(folder, m_path.back() + "/");
    }
    void EndFolder() override { m_path.pop_back(); }
    void Entry(const formats::NcduEntry& entry) override
    {
        // Needs an open folder, since back() on an empty stack is undefined.
        Add(entry, m_path.back() + "/" + std::string(entry.name));
    }
    bool KeepsOtherFields() const override { return true; }

private:
    void Add(const formats::NcduEntry& e, const std::string& path)
    {
        // The inode appears only if present, so a missing one differs from 0.
        lines.push_back(path + " asize=" + std::to_string(e.asize) +
                        " dsize=" + std::to_string(e.dsize) + " dev=" + std::to_string(e.dev) +
                        (e.hasIno ? " ino=" + std::to_string(e.ino) : std::string()) +
                        " nlink=" + std::to_string(e.nlink) + (e.hlnkc ? " hlnkc" : "") +
                        (e.notreg ? " notreg" : "") + (e.readError ? " read_error" : "") +
                        " excluded=" + std::string(e.excluded) + " " + std::string(e.other));
    }
    std::vector<std::string> m_path;
};

}  // namespace

std::optional<std::vector<std::string>> ScanFileEntries(const std::string& file)
{
    Flattener flat;
    formats::NcduScanInfo info;
    std::string error;
    // Lines gathered before a failure are dropped.
    if (!formats::ParseNcduExportFile(file, flat, info, error))
        return std::nullopt;
    std::sort(flat.lines.begin(), flat.lines.end());
    return flat.lines;
}

}  // namespace fixture
