/*
 * Fills an empty temporary folder with a fixed tree of files for tests and pictures to scan. One
 * pass writes a table of hand-chosen paths and sizes, a second generates sixty small package
 * folders, and both go through the same helper, which makes the parent folder before the file. The
 * caller owns the folder and passes it in.
 */
#pragma once

#include "Fixture.h"

#include <cstdint>
#include <string>

namespace fixture {

// A home folder of many levels, as the rings show one: hidden caches, a game library,
// photos by year and trip, music by artist and album, a project with its build and its
// packages, downloads. Sizes are in bytes and fixed, so pictures and tests repeat.
inline void MakeHomeTree(const TempDir& home)
{
    // The path is relative to the home folder, with forward slashes and no leading one; the
    // folders in it need no entries of their own.
    struct File {
        const char* path;
        std::uint64_t size;
    };
    // These entries add up to 12,530,209,000 bytes, more than 32 bits hold, so totals over the
    // tree need 64. Changing a size or adding a path changes each total above it, up to the home
    // folder.
    static constexpr File kFiles[] = {
        {".cache/mozilla/firefox/default/cache2/entries/A1", 180'000'000},
        {".cache/mozilla/firefox/default/cache2/entries/B2", 95'000'000},
        {".cache/mozilla/firefox/default/startupCache/s.bin", 12'000'000},
        {".cache/thumbnails/large/t1.png", 60'000'000},
        {".cache/thumbnails/normal/t2.png", 25'000'000},
        {".local/share/Steam/steamapps/common/Skyward/data/pak0.bin", 1'900'000'000},
        {".local/share/Steam/steamapps/common/Skyward/data/pak1.bin", 700'000'000},
        {".local/share/Steam/steamapps/common/Skyward/bin/game", 150'000'000},
        {".local/share/Steam/steamapps/common/Rally/tracks/alps.trk", 600'000'000},
        {".local/share/Steam/steamapps/common/Rally/cars/c.pak", 350'000'000},
        {".local/share/Steam/steamapps/shadercache/sc.bin", 220'000'000},
        {".local/share/Trash/files/old-backup.tar", 480'000'000},
        {"Documents/Work/2023/Reports/q1.pdf", 14'000'000},
        {"Documents/Work/2023/Reports/q4.pdf", 22'000'000},
        {"Documents/Work/2024/Slides/kickoff.odp", 68'000'000},
        {"Documents/Work/2024/Slides/review.odp", 41'000'000},
        {"Documents/Taxes/2024/return.pdf", 3'000'000},
        {"Documents/Scans/passport.png", 8'000'000},
        {"Music/Aurora Band/First Light/01.flac", 42'000'000},
        {"Music/Aurora Band/First Light/02.flac", 38'000'000},
        {"Music/Aurora Band/Second Wind/01.flac", 45'000'000},
        {"Music/Aurora Band/Second Wind/02.flac", 40'000'000},
        {"Music/Quiet Rooms/Live/set.flac", 310'000'000},
        {"Music/Podcasts/ep101.mp3", 60'000'000},
        {"Pictures/2023/Coast Trip/Day 1/a.jpg", 160'000'000},
        {"Pictures/2023/Coast Trip/Day 2/b.jpg", 120'000'000},
        {"Pictures/2023/Garden/g.jpg", 70'000'000},
        {"Pictures/2024/Mountains/Raw/m.cr3", 540'000'000},
        {"Pictures/2024/Mountains/Edited/m.jpg", 90'000'000},
        {"Pictures/2024/Birthday/cake.jpg", 55'000'000},
        {"Videos/Holiday 2024/day1.mkv", 1'300'000'000},
        {"Videos/Holiday 2024/day2.mkv", 900'000'000},
        {"Videos/Screencasts/demo.webm", 260'000'000},
        {"Projects/tallymap/build/obj/core/a.o", 240'000'000},
        {"Projects/tallymap/build/obj/ui/b.o", 160'000'000},
        {"Projects/tallymap/build/bin/tallymap", 90'000'000},
        {"Projects/tallymap/src/core/x.cpp", 2'000'000},
        {"Projects/tallymap/.git/objects/pack.pack", 120'000'000},
        {"Projects/website/public/img/hero.png", 30'000'000},
        {"Downloads/distro.iso", 2'100'000'000},
        {"Downloads/Archives/photos-2019.zip", 650'000'000},
        {"Downloads/Archives/mail.zip", 180'000'000},
        {".bash_history", 200'000},
        {"todo.txt", 9'000},
    };
    // Both loops below use this. The package sizes fall by 50,000 a step, from 4,000,000 for pkg-0
    // to 1,050,000 for pkg-59, 151,500,000 in all, so no two packages tie. The subtraction is
    // unsigned: from index 81 on it would wrap to a huge size.
    const auto make = [&](const std::string& path, std::uint64_t size) {
        const std::string full = home / path;
        MakeDirs(full.substr(0, full.rfind('/')));
        MakeFile(full, size);
    };
    for (const File& f : kFiles)
        make(f.path, f.size);
    // The project's packages: many small folders, as thin pieces of one grey run.
    for (int i = 0; i < 60; ++i)
        make("Projects/website/node_modules/pkg-" + std::to_string(i) + "/index.js",
             4'000'000 - 50'000 * std::uint64_t(i));
}

}  // namespace fixture
