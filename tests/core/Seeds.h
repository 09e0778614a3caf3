#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace fixture {

// The inputs the tests read make the fuzz targets' seed corpus: when TALLYMAP_FUZZ_SEEDS
// names a folder, bytes go to its sub-folder for the target, one file each, named by a hash
// of the bytes so that a test run twice adds nothing.
inline void KeepSeed(const std::string& target, std::string_view bytes)
{
    const char* root = std::getenv("TALLYMAP_FUZZ_SEEDS");
    if (!root || !*root)
        return;
    const std::string folder = std::string(root) + "/" + target;
    (void)::mkdir(root, 0777);
    (void)::mkdir(folder.c_str(), 0777);
    char name[32];
    std::snprintf(name, sizeof name, "%016zx", std::hash<std::string_view>()(bytes));
    const int fd =
        ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    for (std::string_view rest = bytes; !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0)
            break;
        rest.remove_prefix(std::size_t(n));
    }
    ::close(fd);
}

}  // namespace fixture
