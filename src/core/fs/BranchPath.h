#pragma once

#include <cstddef>
#include <cstdint>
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
    // Which of the sibling folders named names[i] is meant, 0 for the first in listing order;
    // missing ones are 0. A directory never holds two folders of one name, but a scan file
    // may list them: its drive's branches keep them apart by this.
    std::vector<std::uint32_t> ordinals{};

    // "C:" for the drive, else "C:\name\name".
    std::string Text() const;
    // The text form split at its backslashes; empty when it names no drive.
    static BranchPath Parse(std::string_view text);
    bool IsDrive() const { return names.empty(); }
    // The folder the branch lies in; a drive is its own parent.
    BranchPath Parent() const;
    // A name below this one, the ordinal-th of its siblings of that name.
    BranchPath Child(std::string name, std::uint32_t ordinal = 0) const;
    std::uint32_t Ordinal(std::size_t i) const { return i < ordinals.size() ? ordinals[i] : 0; }
    // Missing ordinals compare as 0.
    bool operator==(const BranchPath& other) const;
};

}  // namespace platform
