#pragma once

#include <memory>
#include <string>

#include "fs/ScanOptions.h"
#include "kept/KeptTotals.h"

// The two in-process measurements: the walk alone, and the document's whole scan with
// its progress handshake through a Qt event loop. Both scan the drive letter's branch.
namespace bench {

struct ScanTotals {
    double bytes = 0.0;
    long files = 0;
    long folders = 0;  // folders below the branch (one progress text each)
    long progressTexts = 0;
    std::string lastText;  // the last progress text the window side took
};

struct ScanTiming {
    bool ok = false;
    std::string error;
    double seconds = 0.0;
    double cpuSeconds = 0.0;  // the whole process, both threads
    ScanTotals totals;
};

// Points the profile at a temporary folder and pins letter T to folder. Must run before
// anything reads the profile. The settings live until the process ends.
bool PinBranchFolder(const std::string& profileDir, const std::string& folder, std::string& error);

// Branch of the pinned tree.
inline constexpr const char* kBranch = "T:";

class EngineBench {
public:
    EngineBench();
    ~EngineBench();
    EngineBench(const EngineBench&) = delete;
    EngineBench& operator=(const EngineBench&) = delete;
    // The worker's walk over the branch's sub-folders, then its loose files, with a visitor
    // that copies each progress text.
    ScanTiming Run();

    // The scan engine as a worker calls it: the branch's entries listed, then walked with
    // options (threads 0: one walker per processor), keeping the per-folder totals when
    // keep says so. The visitor copies each progress text it is given.
    ScanTiming RunEngine(const platform::ScanOptions& options, bool keep = true);
    // The kept totals of the last RunEngine.
    const platform::KeptTotals& Kept() const;
    int LastWalkers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;  // kept between runs, as the document keeps its walker
};

// Needs a QCoreApplication.
ScanTiming RunFullScan();

// VmHWM and VmRSS of this process in KiB, from /proc/self/status; 0 when unreadable.
long PeakRssKib();
long CurrentRssKib();

}  // namespace bench
