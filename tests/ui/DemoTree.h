#pragma once

#include "Fixture.h"

#include <cstdint>

namespace fixture {

// The small, realistic tree behind the screenshots and the printout; withMore adds entries
// that only the printout needs (a long name, tiny folders below the pie's tail).
inline void MakeDemoTree(const TempDir& demo, bool withMore)
{
    struct File {
        const char* path;
        std::uint64_t size;
    };
    static constexpr File kFiles[] = {
        {"Documents/Letters/2024.odt", 2'400'000},   {"Documents/Reports/q3.pdf", 9'800'000},
        {"Music/Albums/one.flac", 310'000'000},      {"Music/Albums/two.flac", 280'000'000},
        {"Photos/2023/trip.jpg", 150'000'000},       {"Photos/2024/garden.jpg", 95'000'000},
        {"Projects/Tallymap/build.log", 42'000'000}, {"VIDEOS/holiday.mkv", 820'000'000},
        {"Downloads/installer.iso", 640'000'000},    {"notes.txt", 12'000},
    };
    static constexpr File kMore[] = {
        {"Games/Saves/slot1.dat", 1'500'000},
        {"Mail/Inbox/archive.mbox", 26'000'000},
        {"Temp/cache.bin", 300'000},
        {"A folder with a rather long name/readme.txt", 4'000},
    };
    const auto make = [&](const File& f) {
        const std::string path = demo / f.path;
        MakeDirs(path.substr(0, path.rfind('/')));
        MakeFile(path, f.size);
    };
    for (const File& f : kFiles)
        make(f);
    if (withMore)
        for (const File& f : kMore)
            make(f);
}

}  // namespace fixture
