#pragma once

#include <string>

class CTallymapApp;

namespace bench {

// Delete Permanently through the real window of a folder of each removal shape, made in
// folder (pinned as the benchmark's drive) and scanned and shown first; the question is
// answered Delete as soon as it shows. A 1 ms timer on the window's thread keeps the longest
// gap between its ticks: before the question and from the click to the end. Prints those
// and the command's wall time.
int RunRemoveWindowBench(CTallymapApp& app, const std::string& folder, int rounds);

}  // namespace bench
