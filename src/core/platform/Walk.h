#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UniqueFd.h"

// The summing walk: sizes of every non-directory below a folder.
namespace platform {

struct SizeTotals {
    double* pSize = nullptr;         // the entry's total
    double* pBranchBytes = nullptr;  // the whole scan's total
    long* pFileCount = nullptr;
};

class FolderVisitor {
public:
    // Called once per folder, after the folder's own files have been added; path is in the
    // program's form (drive, backslashes, names as found) and valid only during the call.
    // Returning false ends the walk.
    virtual bool FolderSummed(std::string_view path) = 0;

protected:
    ~FolderVisitor() = default;
};

// Reads each folder once, relative to its parent's descriptor, depth first without
// recursion; follows no symbolic link, enters no other file system, opens nothing but
// directories. Buffers are kept between calls, so a walk allocates nothing per file.
class FolderWalker {
public:
    FolderWalker();
    ~FolderWalker();
    FolderWalker(const FolderWalker&) = delete;
    FolderWalker& operator=(const FolderWalker&) = delete;

    // Walks the folder open on dirFd (taken over) whose path is path. Sub-folders are
    // visited in the reverse of the order the directory lists them, each after its
    // parent's FolderSummed. A folder that cannot be read adds what was read before.
    void SumTree(UniqueFd dirFd, std::string_view path, const SizeTotals& totals,
                 FolderVisitor& visitor, bool countAsEmpty = false);

    // Adds the files lying directly in the folder open on dirFd.
    void SumFiles(int dirFd, const SizeTotals& totals);

    // Most descriptors a walk holds open at once; deeper folders are reopened from an
    // ancestor when the walk comes back to them.
    static constexpr int kMaxOpenFolders = 64;

private:
    struct Frame;
    void ReadFolder(int dirFd, const SizeTotals& totals, bool collectSubFolders);
    void CloseFrame(Frame& frame);
    void CloseAll();
    void PopFrame();
    void DropNamesFrom(std::uint32_t nameIndex);

    std::vector<char> m_buffer;               // one directory read at a time
    std::vector<char> m_names;                // pending sub-folder names, NUL-terminated
    std::vector<std::uint32_t> m_nameStarts;  // where each pending name begins
    std::vector<Frame> m_frames;
    std::string m_path;
    int m_openCount = 0;
    std::size_t m_firstOpen = 1;  // frames [m_firstOpen, top] and frame 0 hold descriptors
};

} // namespace platform
