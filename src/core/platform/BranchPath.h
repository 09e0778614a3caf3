#pragma once

#include <string>
#include <string_view>
#include <vector>

// A folder as the program names it: a drive letter and the folder names below the drive's
// folder, each exactly as the directory listing gave it. A name may hold a backslash or end
// in blanks, so the text form ("C:\a\b") alone cannot always say where one name ends; code
// that opens folders goes by the names.
namespace platform {

struct BranchPath {
    char letter = 0;
    std::vector<std::string> names;

    // "C:" for the drive, else "C:\name\name".
    std::string Text() const;
    // The text form split at its backslashes; empty when it names no drive.
    static BranchPath Parse(std::string_view text);
    bool IsDrive() const { return names.empty(); }
    // The folder the branch lies in; a drive is its own parent.
    BranchPath Parent() const;
    bool operator==(const BranchPath&) const = default;
};

}  // namespace platform
