#pragma once

#include <string>
#include <vector>

// Writing the scan file of a tree, whole processes: the program's --export at one walker and
// at one per processor, other builds of it, ncdu -o and gdu -o; wall time and peak memory.
namespace bench {

struct ExportFlags {
    int rounds = 3;
    bool cold = false;               // the caches dropped before every timed run
    std::string program;             // this build's program
    std::vector<std::string> peers;  // other builds, each run the same way
};

int MeasureExports(const std::string& tree, const std::string& profileDir,
                   const ExportFlags& flags);

}  // namespace bench
