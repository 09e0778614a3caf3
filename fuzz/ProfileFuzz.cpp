// Any bytes as the settings file: reading never fails, and a value written reads back as it
// was while the rest of the file stays as it read before.
#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// A folder of its own for the run, as the configuration folder, removed at exit.
char g_home[] = "/tmp/tallymap-fuzz-XXXXXX";

void MakeHome()
{
    static const bool made = [] {
        Check(::mkdtemp(g_home) != nullptr, "no folder for the profile");
        platform::SetProfileConfigHome(g_home);
        Check(::mkdir((std::string(g_home) + "/Tallymap").c_str(), 0700) == 0, "no Tallymap");
        std::atexit([] {
            const std::string folder = std::string(g_home) + "/Tallymap";
            (void)::unlink((folder + "/Tallymap.ini").c_str());
            (void)::rmdir(folder.c_str());
            (void)::rmdir(g_home);
        });
        return true;
    }();
    (void)made;
}

// The file replaced under a new inode, as an editor that saves whole does.
void Replace(std::string_view bytes)
{
    const std::string file = platform::ProfileFilePath();
    const std::string temp = file + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "cannot write the profile");
    Check(::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()), "short write");
    ::close(fd);
    Check(::rename(temp.c_str(), file.c_str()) == 0, "cannot replace the profile");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MakeHome();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Replace(bytes);

    // The value to write: the input's last bytes that a line can hold.
    std::string value;
    for (std::size_t i = size > 12 ? size - 12 : 0; i < size; ++i)
        if (bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\0')
            value += bytes[i];

    (void)platform::GetProfileInt("Option", "Num", 0);
    const auto drives = platform::GetProfileSection("Drives");
    const std::string sound = platform::GetProfileString("Option", "Sound", "\x01none");
    if (platform::WriteProfileString("Option", "Num", value)) {
        Check(platform::GetProfileString("Option", "Num", "\x01none") == value,
              "a value that does not read back");
        Check(platform::GetProfileSection("Drives") == drives, "another section changed");
        Check(platform::GetProfileString("Option", "Sound", "\x01none") == sound,
              "another key changed");
    }
    return 0;
}
