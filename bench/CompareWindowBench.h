#pragma once

#include <string>
#include <vector>

class CTallymapApp;

namespace bench {

// Compare With in the real window on two scan files of one tree: the earlier one written
// from tree, the later one the same with every fifth file grown, every fifth but two
// shrunk and every fiftieth folder renamed (gone and new). The later one is opened as a
// drive; each round then times, interleaved, the comparison read and shown in the window,
// the same window reading the later file again (ReScan), and --compare of the two files by
// this program and by each peer. Prints the rows and the window's peak memory.
int RunCompareWindowBench(CTallymapApp& app, const std::string& tree, int rounds,
                          const std::string& self, const std::vector<std::string>& peers);

}  // namespace bench
