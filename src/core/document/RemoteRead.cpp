#include "RemoteRead.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// After the reader gave up: whether ssh has closed its output (the stream ended, so ssh is
// ending too and its status tells why) rather than still sending what the reader refused.
bool OutputEnded(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    char buffer[4096];
    for (int i = 0; i < 64; ++i) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 500) <= 0)
            return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return true;
    }
    return false;
}

// Waits at most bound for ssh's end, and no longer than the read may go on.
platform::SshExit WaitBounded(platform::SshProcess& ssh, std::chrono::seconds bound,
                              const std::function<bool()>& goOn)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    return ssh.Wait([&] { return std::chrono::steady_clock::now() < until && (!goOn || goOn()); });
}

}  // namespace

bool ReadRemoteScan(const platform::RemoteSource& source, const platform::ScanOptions& options,
                    platform::KeptTotals& totals, formats::NcduScanInfo& info, std::string& error,
                    const formats::NcduReadLimits& limits)
{
    platform::SshProcess ssh;
    if (!ssh.Start(source, error))
        return false;
    formats::NcduReadProgress last;
    bool stopped = false;
    formats::NcduReadLimits tracked = limits;
    tracked.progress = [&](const formats::NcduReadProgress& p) {
        last = p;
        stopped = limits.progress && !limits.progress(p);
        return !stopped;
    };
    const auto goOn = [&] {
        if (!stopped && limits.progress && !limits.progress(last))
            stopped = true;
        return !stopped;
    };
    std::string readError;
    if (formats::ReadNcduExportStream(ssh.Output(), options, totals, info, readError, tracked)) {
        // The whole file is here; what ssh does after it changes nothing.
        ssh.CloseOutput();
        WaitBounded(ssh, 10s, {});
        return true;
    }
    if (stopped) {
        ssh.Kill();
        error = readError;
        return false;
    }
    platform::SshExit exit{true, 0, 0};
    if (OutputEnded(ssh.Output())) {
        exit = WaitBounded(ssh, 10s, goOn);
        if (stopped) {
            error = "Cancelled";
            return false;
        }
    } else {
        // What still comes is of no use: the reader has refused it.
        ssh.Kill();
        exit = {true, 0, 0};
    }
    error = platform::RemoteFailureText(source, exit, ssh.ErrorText(), readError, last.bytesRead,
                                        ssh.BatchMode());
    return false;
}
