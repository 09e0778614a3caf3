/*
 * Measures what the rings around the pie cost in time and memory, in a shown window of fixed size.
 * The order matters for memory: the tree is scanned and shown with one level, the resident size is
 * read, then the rings are switched on and it is read again. After that each round builds the
 * rings directly from the document's kept totals, apart from the view, and renders the view into
 * an image with and without them. Missed targets are printed but still return 0.
 */
#include "RingsWindowBench.h"

#include "ScanBench.h"
#include "TallymapApp.h"
#include "document/TallymapDoc.h"
#include "frame/MainFrame.h"
#include "results/RingTree.h"
#include "units/Rings.h"
#include "views/PieView.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

namespace bench {
namespace {

constexpr double kMakeTargetMs = 20.0;   // five levels from the kept totals
constexpr double kPaintTargetMs = 16.0;  // one frame of the pie with its rings
constexpr double kMemoryTarget = 0.05;   // above the window with the pie alone

double Ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// v must hold at least one time, so the benchmark needs one round or more.
double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int RunRingsWindowBench(CTallymapApp& app, const std::string& tree, int rounds)
{
    CMainFrame& frame = *app.MainFrame();
    frame.resize(1280, 900);
    frame.show();
    QApplication::processEvents();
    CPieView& pie = *frame.Pie();
    // One level through the whole scan, so that the first memory reading has no rings in it. Freed
    // memory need not go back to the system, so measuring with the rings first would hide the
    // difference.
    pie.SetRings(1);
    if (!ScanInWindow(app, kBranch)) {
        std::cerr << "tallymap_bench_window: no scan started in the window\n";
        return 1;
    }
    // Lets the events left by the scan run, painting included, before the memory is read.
    QApplication::processEvents();
    const long pieAlone = CurrentRssKib();

    const CTallymapDoc& doc = *app.Document();
    const CScanResults& results = doc.Results();
    // A letter 't' gives "T:". The cast is needed because toupper is undefined for a negative
    // char.
    const std::string drive{char(std::toupper(static_cast<unsigned char>(results.m_branch.letter))),
                            ':'};
    pie.SetRings(pie::kMaxRings);
    QApplication::processEvents();
    const long withRings = CurrentRssKib();
    // Copied while the rings are on: the paint loop leaves the pie at one level after each round,
    // and the next builds must still use these radii.
    const pie::RingRadii radii = pie.RingRadii();

    // Sized in device pixels: a pie of 600 x 500 at a ratio of 2 needs 1200 x 1000, and the ratio
    // set on the image keeps the painting in logical units.
    QImage image(pie.size() * pie.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pie.devicePixelRatio());
    std::vector<double> make, paintRings, paintPie;
    std::size_t pieces = 0, nodes = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 10; ++k) {
            const auto start = std::chrono::steady_clock::now();
            const platform::RingTree ringTree =
                platform::BuildRingTree(doc.Kept(), drive, results.m_branch, results.m_bDiskUsage,
                                        pie::kMaxRings, pie::MinVisibleShare(radii));
            const std::vector<pie::Ring> rings = pie::ComputeRings(
                pie.Slices(), pie.SmallArea(), results.m_listEntries, ringTree, radii);
            make.push_back(Ms(start));
            // Counted after the clock was read. Each pass overwrites the counts, so the printed
            // ones are those of the last build.
            nodes = ringTree.nodes.size();
            pieces = 0;
            for (const pie::Ring& ring : rings)
                pieces += ring.size();
        }
        // Switching the levels is outside the timed part. Twenty paints follow each switch and the
        // best is reported, so a slower first one does not set the figure.
        for (const int levels : {pie::kMaxRings, 1}) {
            pie.SetRings(levels);
            for (int k = 0; k < 20; ++k) {
                const auto start = std::chrono::steady_clock::now();
                pie.render(&image);
                (levels > 1 ? paintRings : paintPie).push_back(Ms(start));
            }
        }
    }
    // Puts the rings back, since the last pass of the loop left the pie alone.
    pie.SetRings(pie::kMaxRings);
    // 100,000 KiB growing to 104,000 KiB gives 0.04, printed as +4.00 %. A first reading of 0
    // would divide by zero, so the growth is then 0.
    const double growth = pieAlone > 0 ? double(withRings - pieAlone) / double(pieAlone) : 0.0;
    std::printf("Tree %s, the window at 1280 x 900 (pie %d x %d), best of %d rounds:\n",
                tree.c_str(), pie.width(), pie.height(), rounds);
    std::printf("  %zu kept folders; the rings read %zu of them and lay out %zu pieces\n",
                doc.Kept().folders.size(), nodes, pieces);
    std::printf("  five levels from the kept totals   %8.3f ms (target < %.0f ms: %s)\n",
                Best(make), kMakeTargetMs, Best(make) < kMakeTargetMs ? "met" : "missed");
    std::printf("  paint, pie and four rings          %8.3f ms (target < %.0f ms: %s)\n",
                Best(paintRings), kPaintTargetMs,
                Best(paintRings) < kPaintTargetMs ? "met" : "missed");
    std::printf("  paint, the pie alone               %8.3f ms\n", Best(paintPie));
    std::printf("  resident memory: %ld KiB with the pie alone, %ld KiB with the rings: %+.2f %% "
                "(target <= %.0f %%: %s)\n",
                pieAlone, withRings, growth * 100.0, kMemoryTarget * 100.0,
                growth <= kMemoryTarget ? "met" : "missed");
    return 0;
}

}  // namespace bench
