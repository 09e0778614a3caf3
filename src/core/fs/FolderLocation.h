#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "BranchPath.h"

// Where a folder of the file system lies in the program's drive letters.
namespace platform {

class DriveTable;

// A drive letter and the folder names below its folder, each as found.
using FolderLocation = BranchPath;

struct LocatedFolder {
    enum class Error {
        None,
        Missing,     // nothing by that name
        Unreadable,  // a folder on the way cannot be searched; reason says why
        NotFolder,
        NoDrive,  // no letter's folder holds it
    };
    Error error = Error::None;
    std::string reason;     // the system's error text for Unreadable
    std::string canonical;  // the folder's path with links resolved, when it exists
    FolderLocation location;
};

// Finds the letter whose folder holds path (the deepest such folder when several do,
// pinned or automatic alike) and the names below it. A relative path is taken from the
// current folder; links on the way are resolved, so the names are those the walk meets.
LocatedFolder LocateFolder(std::string_view path, const DriveTable& drives);

// Why a folder could not be located, as a sentence for the user ("There is no such
// folder."); empty when it was.
std::string LocateErrorText(const LocatedFolder& found);

}  // namespace platform
