#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Runs another program and times it from start to reaping, with its CPU time and peak
// resident memory as the kernel accounts them.
namespace bench {

struct ChildResult {
    bool started = false;     // false: the program could not be started (see error)
    int exitCode = -1;        // -1 when it died of a signal
    double seconds = 0.0;     // wall time
    double cpuSeconds = 0.0;  // user + system
    long maxRssKib = 0;
    std::string error;
};

// The full path of a program found in PATH, or empty.
std::string FindProgram(const std::string& name);

// The times of a row's runs, as its "[runs: ...]" lists them: " 0.123 0.456".
std::string RunsText(const std::vector<double>& seconds);

// Runs args[0] (a path) with args. Standard input is /dev/null; standard output goes to
// onOutput in chunks, or to /dev/null when onOutput is empty; standard error is inherited.
ChildResult RunChild(const std::vector<std::string>& args,
                     const std::function<void(const char*, std::size_t)>& onOutput = {});

// A row of a table of whole processes: the command, its runs, the most memory of any, or
// why it could not run.
struct ProcessRow {
    ProcessRow(std::string label, std::vector<std::string> command)
        : name(std::move(label)), args(std::move(command))
    {
    }
    std::string name;
    std::vector<std::string> args;
    std::vector<double> seconds;
    long peakKib = 0;
    std::string failure;

    double Best() const;
};

// A profile folder below parent whose only setting is the walker count, for XDG_CONFIG_HOME.
std::string ThreadsProfile(const std::string& parent, int threads);

// Empties the page, dentry and inode caches; false with the reason when it cannot.
bool DropCaches(std::string& why);

}  // namespace bench
