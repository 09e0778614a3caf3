// Any bytes as a scan file: the reader either says where the file is wrong or gives figures
// that hold together, and every folder it keeps can be found again by its path.
#include "formats/NcduJson.h"
#include "platform/KeptLookup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::KeptTotals;

// Aborts so that the fuzzer takes the input for a crash and keeps it. Unlike assert, it also works
// in a build with NDEBUG.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Balanced folders, whatever the file holds.
class Nesting final : public formats::NcduSink {
public:
    void BeginFolder(const formats::NcduEntry&) override { ++depth; }
    void EndFolder() override
    {
        // Tested before the step down, because depth is unsigned and would wrap from 0 to a huge
        // number.
        Check(depth > 0, "a folder ended that never began");
        --depth;
    }
    void Entry(const formats::NcduEntry&) override { Check(depth > 0, "an entry outside"); }
    std::uint64_t depth = 0;
};

// Takes the last mark, as the message may hold the same words earlier. An offset equal to the size
// is allowed: that is where a file cut short ends.
void CheckError(const std::string& error, std::size_t size)
{
    const std::string_view mark = " at byte ";
    const std::size_t at = error.rfind(mark);
    Check(at != std::string::npos, "an error that does not say where");
    const std::uint64_t offset = std::strtoull(error.c_str() + at + mark.size(), nullptr, 10);
    Check(offset <= size, "an error past the end of the file");
}

// The names from the root down to folder, and which of its namesakes each is.
void PlaceOf(const KeptTotals& kept, std::uint32_t folder, std::vector<std::string>& names,
             std::vector<std::uint32_t>& ordinals)
{
    // Climbs from the folder to the root, putting each name in front so that the lists read from
    // the top down. The root adds nothing and has empty lists. The caller reuses the vectors,
    // hence the clearing.
    names.clear();
    ordinals.clear();
    for (std::uint32_t f = folder; kept.folders[f].parent != KeptTotals::kNone;
         f = kept.folders[f].parent) {
        // Counts the siblings of the same name that come before f: among children a, b, a the last
        // has ordinal 1.
        std::uint32_t ordinal = 0;
        for (std::uint32_t c = kept.folders[kept.folders[f].parent].firstChild; c != f;
             c = kept.folders[c].nextSibling)
            ordinal += kept.Name(c) == kept.Name(f) ? 1 : 0;
        names.insert(names.begin(), std::string(kept.Name(f)));
        ordinals.insert(ordinals.begin(), ordinal);
    }
}

// Holds every folder to the rules of the totals, on its own, against its parent and through its
// listing. It runs once for each measure.
void CheckFigures(const KeptTotals& kept)
{
    std::vector<std::string> names;
    std::vector<std::uint32_t> ordinals;
    for (std::uint32_t i = 0; i < kept.folders.size(); ++i) {
        const KeptTotals::Folder& f = kept.folders[i];
        Check(f.ownBytes <= f.bytesBelow, "own bytes above the branch's");
        if (f.parent != KeptTotals::kNone)
            Check(f.bytesBelow <= kept.folders[f.parent].bytesBelow, "a folder above its parent");
        if (f.flags & KeptTotals::kOtherFileSystem)
            Check(f.bytesBelow == 0 && f.firstChild == KeptTotals::kNone, "a mount point entered");
        const platform::KeptListing listing = platform::ListKeptFolder(kept, i);
        // Starts from the folder's own bytes, so that adding each child should arrive at the
        // figure of the branch.
        std::uint64_t sum = listing.ownBytes;
        for (const platform::KeptChild& child : listing.children) {
            Check(child.bytes <= listing.bytesBelow, "an entry above its branch");
            // An unsigned sum that wraps comes out smaller than it was, and could otherwise meet
            // the total by chance.
            Check(sum + child.bytes >= sum, "entries that wrap");
            sum += child.bytes;
        }
        // The exact sum is asked for only when no shared files are recorded; the limits above hold
        // either way.
        if (kept.sharedFiles.empty())
            Check(sum == listing.bytesBelow, "entries that do not add up to the branch");
        // Name and ordinal together tell namesakes apart, so the lookup must come back to this
        // very index, the root included.
        PlaceOf(kept, i, names, ordinals);
        Check(platform::FindKeptPath(kept, kept.drive, names, ordinals) == i,
              "a folder not found by its place");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Its checks run during the parse, so they also cover text that turns out to be faulty further
    // on.
    Nesting nesting;
    formats::NcduScanInfo info;
    std::string error;
    if (formats::ParseNcduExportText(text, nesting, info, error))
        Check(nesting.depth == 0, "folders left open");
    else
        CheckError(error, size);

    for (const bool diskUsage : {false, true}) {
        platform::ScanOptions options;
        options.diskUsage = diskUsage;
        // Tied to the measure, so two passes try both settings of each option, though not all four
        // pairs.
        options.skipDotFolders = diskUsage;
        KeptTotals kept;
        if (!formats::ReadNcduExportText(text, options, kept, info, error)) {
            CheckError(error, size);
            continue;
        }
        // CheckFigures hands this name to the lookup together with the names and ordinals, so it
        // is set first.
        kept.drive = "Z:";
        CheckFigures(kept);
        // The other measure, kept beside, holds as well.
        Check(kept.UseMeasure(!diskUsage), "one measure only");
        CheckFigures(kept);
    }
    return 0;
}
