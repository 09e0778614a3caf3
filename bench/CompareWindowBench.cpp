/*
 * Times a comparison of two scan files in the live window and sets it against the same work done
 * by child processes. A child exports the tree to then.json, WriteChangedCopy derives now.json
 * from it, and the window opens the later file. Each round then compares, stops comparing and
 * rescans in the window before running the headless programs, so that all methods meet similar
 * machine conditions. The first failure ends the run with 1, and the table is printed only after
 * all rounds have succeeded.
 */
#include "CompareWindowBench.h"

#include "ChildProcess.h"
#include "ScanBench.h"
#include "TallymapApp.h"
#include "document/TallymapDoc.h"
#include "formats/NcduJson.h"
#include "frame/Commands.h"
#include "frame/CompareController.h"
#include "frame/MainFrame.h"
#include "frame/ScanController.h"
#include "views/ResultsModel.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace bench {
namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Needs at least one value, since the minimum of an empty range cannot be dereferenced; the bench
// must therefore run at least one round.
double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The later scan file made from the earlier one as it streams: every fifth file's "asize"
// grown (twice and a thousand), every fifth but two halved, every fiftieth folder but the
// root renamed. Nothing of it is held, so the window's peak memory stays its own.
bool WriteChangedCopy(const std::string& from, const std::string& to, std::string& error)
{
    std::FILE* in = std::fopen(from.c_str(), "rb");
    // The output is opened only if the input was, so a null "in" below means that "from" is the
    // file to name in the error.
    std::FILE* out = in ? std::fopen(to.c_str(), "wb") : nullptr;
    if (!in || !out) {
        error = "cannot open " + (in ? to : from);
        if (in)
            std::fclose(in);
        return false;
    }
    static constexpr char kSize[] = "\"asize\":";
    static constexpr char kFolder[] = "[{\"name\":\"";
    // Both patterns are matched side by side, one character at a time, so no line or object has to
    // be buffered.
    std::size_t sizeAt = 0, folderAt = 0;  // how much of each pattern was just seen
    unsigned long long sizes = 0, folders = 0;
    for (int c; (c = std::getc(in)) != EOF;) {
        std::fputc(c, out);
        // On a mismatch the character may itself begin the pattern: in two quotes followed by
        // asize, the second quote sets the count back to 1, not 0, and the match still succeeds.
        sizeAt = c == kSize[sizeAt] ? sizeAt + 1 : (c == kSize[0] ? 1 : 0);
        folderAt = c == kFolder[folderAt] ? folderAt + 1 : (c == kFolder[0] ? 1 : 0);
        if (folderAt == std::strlen(kFolder)) {
            folderAt = 0;
            // The count is taken before the increment, so matches 50, 100 and so on are renamed
            // and the first, the root, is left alone. The opening quote has already been written,
            // so the x lands in front of the name: "src" becomes "xsrc".
            if (folders++ % 50 == 49)
                std::fputc('x', out);
        }
        if (sizeAt == std::strlen(kSize)) {
            sizeAt = 0;
            // The digits are read without being echoed, because the number is written anew below.
            unsigned long long n = 0;
            int d;
            while ((d = std::getc(in)) != EOF && d >= '0' && d <= '9')
                n = n * 10 + unsigned(d - '0');
            // With sizes of 100 throughout, the first is written as 1200, the third as 50 and the
            // second, fourth and fifth as 100; then the cycle repeats. The added thousand makes
            // even a size of 0 grow.
            const unsigned long long k = sizes++ % 5;
            std::fprintf(out, "%llu", k == 0 ? n * 2 + 1000 : k == 2 ? n / 2 : n);
            if (d == EOF)
                break;
            // The character that ended the number was already taken from the input, so it has to
            // be passed on here or the JSON would lose its comma or brace.
            std::fputc(d, out);
        }
    }
    // Closing flushes what is still buffered, so a full disk may first show in fclose's result.
    const bool ok = !std::ferror(in) && std::fclose(out) == 0;
    std::fclose(in);
    if (!ok)
        error = "cannot write " + to;
    return ok;
}

}  // namespace

int RunCompareWindowBench(CTallymapApp& app, const std::string& tree, int rounds,
                          const std::string& self, const std::vector<std::string>& peers)
{
    // The folder and both scan files are deleted when this object goes out of scope, on the error
    // returns as well.
    QTemporaryDir files;
    if (!files.isValid()) {
        std::cerr << "tallymap_bench_window: no temporary folder\n";
        return 1;
    }
    const std::string then = files.filePath(QStringLiteral("then.json")).toStdString();
    const std::string now = files.filePath(QStringLiteral("now.json")).toStdString();
    // Written by a child, so that the export's memory is not counted as the window's.
    const ChildResult exported = RunChild({self, "--export", then, tree});
    std::string error;
    if (!exported.started || exported.exitCode != 0) {
        std::cerr << "tallymap_bench_window: " << self << " --export failed " << exported.error
                  << "\n";
        return 1;
    }
    if (!WriteChangedCopy(then, now, error)) {
        std::cerr << "tallymap_bench_window: " << error << "\n";
        return 1;
    }
    CMainFrame& frame = *app.MainFrame();
    CTallymapDoc& doc = *app.Document();
    const auto start = std::chrono::steady_clock::now();
    frame.Commands().OpenScanFile(now);
    WaitForScan(doc);
    const double opened = Seconds(start);
    if (!doc.HaveResults()) {
        std::cerr << "tallymap_bench_window: " << now << " did not open\n";
        return 1;
    }
    // Taken before the first comparison, so that the increase printed at the end belongs to the
    // rounds and not to opening the file.
    const long peakOpened = PeakRssKib();
    const long filesOpened = doc.Results().m_nFileCount;
    long rssBefore = 0, rssComparing = 0;

    std::vector<double> compare, reread;
    // Indexed like programs below: 0 is this program and peer i is at i + 1.
    std::vector<std::vector<double>> headless(1 + peers.size());
    std::vector<long> headlessRss(1 + peers.size(), 0);
    std::vector<std::string> programs{self};
    programs.insert(programs.end(), peers.begin(), peers.end());
    // --compare of the earlier file and the tree itself: the read and the walk at once, against
    // each alone (the walk as --report of the tree, the read as --open of the file).
    enum { kCompareTree, kScanAlone, kReadAlone, kTreeRows };
    std::vector<std::array<std::vector<double>, kTreeRows>> treeRuns(programs.size());
    std::vector<long> treeRss(programs.size(), 0);
    std::size_t gone = 0;
    for (int r = 0; r < rounds; ++r) {
        const long rss = CurrentRssKib();
        auto t = std::chrono::steady_clock::now();
        frame.Compare().CompareWith(then);
        WaitForScan(doc);
        compare.push_back(Seconds(t));
        // Only the first round's memory is kept, as the window has not yet held a comparison then;
        // later rounds start from whatever the earlier ones left resident.
        if (r == 0) {
            rssBefore = rss;
            rssComparing = CurrentRssKib();
        }
        if (!frame.Compare().IsComparing()) {
            std::cerr << "tallymap_bench_window: the comparison did not open\n";
            return 1;
        }
        // Read while the comparison is still shown, before StopComparing ends it.
        gone = frame.ResultsModel().Level().listGone.size();
        frame.Compare().StopComparing();

        t = std::chrono::steady_clock::now();
        // Comparing has been stopped, so this times reading the later file alone, the baseline for
        // the comparison above.
        frame.Controller().Rescan();
        WaitForScan(doc);
        reread.push_back(Seconds(t));

        for (std::size_t p = 0; p < programs.size(); ++p) {
            const ChildResult run = RunChild({programs[p], "--compare", then, now});
            if (!run.started || run.exitCode != 0) {
                std::cerr << "tallymap_bench_window: " << programs[p] << " --compare failed "
                          << run.error << "\n";
                return 1;
            }
            headless[p].push_back(run.seconds);
            headlessRss[p] = std::max(headlessRss[p], run.maxRssKib);
        }
        for (std::size_t p = 0; p < programs.size(); ++p) {
            // The order must follow the enum above, since k indexes both these commands and
            // treeRuns. Element 1 of each is the option that the error message names.
            const std::vector<std::string> args[kTreeRows] = {
                {programs[p], "--compare", then, tree},
                {programs[p], "--report", tree},
                {programs[p], "--open", then, "--report"}};
            for (int k = 0; k < kTreeRows; ++k) {
                const ChildResult run = RunChild(args[k]);
                if (!run.started || run.exitCode != 0) {
                    std::cerr << "tallymap_bench_window: " << programs[p] << " " << args[k][1]
                              << " failed " << run.error << "\n";
                    return 1;
                }
                treeRuns[p][std::size_t(k)].push_back(run.seconds);
                if (k == kCompareTree)
                    treeRss[p] = std::max(treeRss[p], run.maxRssKib);
            }
        }
    }
    const long peakCompared = PeakRssKib();

    std::printf("Comparison of two scan files of %s (%ld files, %.0f MB each), best of %d "
                "interleaved rounds:\n",
                tree.c_str(), filesOpened,
                double(QFileInfo(QString::fromStdString(then)).size()) / 1e6, rounds);
    std::printf("  open the later file in the window            %8.3f s (once)\n", opened);
    std::printf("  Compare With the earlier file, shown         %8.3f s  [runs:%s]\n",
                Best(compare), RunsText(compare).c_str());
    std::printf("  ReScan of the later file in the window       %8.3f s  [runs:%s]\n", Best(reread),
                RunsText(reread).c_str());
    for (std::size_t p = 0; p < programs.size(); ++p)
        std::printf("  %s --compare  %8.3f s, peak %ld MiB  [runs:%s]\n", programs[p].c_str(),
                    Best(headless[p]), headlessRss[p] / 1024, RunsText(headless[p]).c_str());
    for (std::size_t p = 0; p < programs.size(); ++p) {
        // The ratio shows how well the read and the walk overlap. With a walk of 1.0 s and a read
        // of 0.4 s, 1.00 would be full overlap, while one after the other would take 1.4 s and
        // give 1.40.
        const double both = Best(treeRuns[p][kCompareTree]);
        const double scan = Best(treeRuns[p][kScanAlone]), read = Best(treeRuns[p][kReadAlone]);
        std::printf("  %s --compare FILE TREE  %8.3f s, peak %ld MiB, %.2f x the longer of "
                    "--report TREE %.3f s and --open FILE --report %.3f s  [runs:%s]\n",
                    programs[p].c_str(), both, treeRss[p] / 1024, both / std::max(scan, read), scan,
                    read, RunsText(treeRuns[p][kCompareTree]).c_str());
    }
    // The differences are taken in KiB and only then divided, so they can differ by one from
    // subtracting the rounded MiB figures.
    std::printf("  the window's peak memory: %ld MiB with the later file open, %ld MiB after "
                "the comparisons (+%ld MiB); resident while comparing: +%ld MiB\n",
                peakOpened / 1024, peakCompared / 1024, (peakCompared - peakOpened) / 1024,
                (rssComparing - rssBefore) / 1024);
    std::printf("  top level compared: %zu entries, %zu gone\n", doc.Results().EntryCount(), gone);
    return 0;
}

}  // namespace bench
