#pragma once

#include <string>
#include <vector>

// Trees of awkward shape (a deep chain, a flat folder, a chain of folders holding files),
// each timed against du, gdu and ncdu and against the floor: the system calls any scan of
// it must make, with nothing else done.
namespace bench {

struct ShapeFlags {
    int rounds = 3;
    // Other builds of the program, each run as "PROGRAM --report TREE" at one walker and at
    // one per processor: the program as it was, to compare with in the same run.
    std::vector<std::string> peers;
};

int MeasureShapes(const std::string& dataDir, const std::string& profileDir,
                  const ShapeFlags& flags);

// The floor: every folder opened and listed, every other entry looked at (fstatat), by
// threads sharing folders in batches; no totals kept beyond the sum.
struct FloorTotals {
    bool ok = false;
    double seconds = 0.0;
    unsigned long long bytes = 0;
    long files = 0;
    long folders = 0;  // below the top folder
};
FloorTotals WalkFloor(const std::string& tree, int threads);

}  // namespace bench
