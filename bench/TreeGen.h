#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

// Deterministic benchmark trees: the same parameters always give the same names, shapes
// and sizes. Files are sized with ftruncate only, so a tree of terabytes takes no blocks.
namespace bench {

struct TreeSpec {
    long files = 1000000;
    long folders = 50000;
    std::uint64_t seed = 1;
};

// What a generated tree holds; the folder count leaves out the tree's own top folder.
struct TreeInfo {
    TreeSpec shape;
    std::uint64_t bytes = 0;  // sum of the files' apparent sizes
    long topFolders = 0;      // sub-folders of the top folder (the scan's entries)
    long looseFiles = 0;      // files lying directly in the top folder
    int maxDepth = 0;         // 1 for a top folder
    double meanDepth = 0.0;
    long maxFanOut = 0;  // most sub-folders in one folder
    long maxFilesInFolder = 0;
};

// The folder of a data folder that holds the tree of shape: "f<files>-d<folders>", with
// "-s<seed>" for a seed other than 1.
std::string TreeFolder(const std::string& dataDir, const TreeSpec& shape);
// Layout of a data folder made by EnsureTree.
std::string TreePath(const std::string& outDir);   // outDir + "/tree"
std::string StampPath(const std::string& outDir);  // outDir + "/stamp"

// Makes outDir/tree unless outDir/stamp already records the same parameters, and fills
// info either way. A tree of other parameters is removed first, but only when outDir
// holds this generator's stamp or marker; a foreign non-empty folder is left alone and
// reported. Returns false with a message in error on failure.
bool EnsureTree(const std::string& outDir, const TreeSpec& shape, TreeInfo& info,
                std::string& error, std::ostream& log);

// Reads a stamp; false when it is missing or not one of ours.
bool ReadStamp(const std::string& stampPath, TreeInfo& info);

// A whole number >= 0 from a command-line argument; false for anything else.
bool ParseCount(const char* text, long& value);

}  // namespace bench
