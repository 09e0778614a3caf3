#pragma once

#include <string>
#include <vector>

// Delete Permanently of a folder of many small files: the document's removal as the window
// runs it (open, measure for the question, remove) against rm -rf of a copy of the folder.
namespace bench {

// The folders removed: every file of one byte, all in the folder or spread evenly over
// sub-folders.
struct RemovalShape {
    const char* name;
    const char* text;
    long files;
    long subFolders;  // 0: the files lie in the folder itself
};
inline constexpr RemovalShape kRemovalShapes[] = {
    {"flat", "100,000 files in one folder", 100000, 0},
    {"nested", "100,000 files in 1,000 sub-folders", 100000, 1000},
};

// dir made (or its leftovers from an interrupted run removed) to hold the folders removed:
// dir holds this benchmark's marker, so a folder of someone else's is never emptied.
bool PrepareRemovalDir(const std::string& dir, std::string& error);

// Makes path, a folder of shape, its files sparse or (written) holding their byte in a block.
// Refuses a path that exists.
bool MakeRemovalFolder(const std::string& path, const RemovalShape& shape, bool written,
                       std::string& error);

// What the folder's making left to write back goes to the disk now, not during a timed run.
void SyncFileSystem(const std::string& path);

double Median(std::vector<double> values);

// Needs a QCoreApplication. Rounds interleave the document's removal and rm -rf, per shape.
int MeasureRemovals(const std::string& dataDir, const std::string& profileDir, int rounds,
                    bool written);

}  // namespace bench
