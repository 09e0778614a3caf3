#pragma once

#include <string>

class CTallymapApp;

namespace bench {

// The rings around the pie in the real window (offscreen) at 1280 x 900, after a scan of
// tree (pinned as the benchmark's drive): five levels made from the kept totals (the tree of
// sizes read and the pieces laid out, as a new showing or a larger pane makes them), the pie
// painted with them and without, and the resident memory with them against the pie alone.
int RunRingsWindowBench(CTallymapApp& app, const std::string& tree, int rounds);

}  // namespace bench
