/*
 * Turns a path into a drive letter and the folder names below that letter's folder, or into the
 * reason why it cannot. LocateFolder resolves the links of the path and of each drive's folder, so
 * the two compare as plain text, and keeps the longest drive folder that holds the path.
 * LocateErrorText then words the error that LocateFolder stored.
 */
#include "FolderLocation.h"

#include "Drives.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>

namespace platform {
namespace {

std::optional<std::string> RealPath(const std::string& path, int& error)
{
    // Given a null buffer, realpath allocates the result with malloc, so it must go back through
    // free and not delete.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real) {
        error = errno;
        return std::nullopt;
    }
    return std::string(real.get());
}

// The part of path below folder, "" for folder itself; nothing when folder does not hold it.
std::optional<std::string_view> Below(std::string_view path, std::string_view folder)
{
    // The root already ends in a slash, so the general test below would look for one at path[1]
    // and miss "/usr".
    if (folder == "/")
        return path.substr(1);
    if (path == folder)
        return std::string_view();
    // The slash after the prefix is what keeps "/home/ann" from holding "/home/anna".
    if (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
        path[folder.size()] == '/')
        return path.substr(folder.size() + 1);
    return std::nullopt;
}

}  // namespace

LocatedFolder LocateFolder(std::string_view path, const DriveTable& drives)
{
    LocatedFolder out;
    int error = 0;
    const std::optional<std::string> real =
        path.empty() ? std::nullopt : RealPath(std::string(path), error);
    if (!real) {
        // An empty path never reaches RealPath, so error is still 0 and has to be tested for
        // separately.
        if (path.empty() || error == ENOENT || error == ENOTDIR) {
            out.error = LocatedFolder::Error::Missing;
        } else {
            out.error = LocatedFolder::Error::Unreadable;
            out.reason = std::generic_category().message(error);
        }
        return out;
    }
    out.canonical = *real;
    struct stat st;
    if (::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        out.error = LocatedFolder::Error::NotFolder;
        return out;
    }

    std::size_t deepest = 0;
    // A view into real, not into the drive's folder, so it stays valid after the loop.
    std::optional<std::string_view> rest;
    for (const Drive& drive : drives.drives()) {
        int ignored = 0;
        const std::optional<std::string> folder = RealPath(drive.folder, ignored);
        // A drive whose folder cannot be resolved is passed over. With drives at "/" and "/home",
        // "/home/ann" goes to the second, 5 characters against 1; at equal length the earlier
        // drive stays.
        if (!folder || (rest && folder->size() <= deepest))
            continue;
        if (const std::optional<std::string_view> below = Below(*real, *folder)) {
            deepest = folder->size();
            rest = below;
            out.location.letter = drive.letter;
        }
    }
    if (!rest) {
        out.error = LocatedFolder::Error::NoDrive;
        return out;
    }
    // "a/b" gives "a" and "b". A resolved path has no doubled or trailing slash, so no empty name
    // arises; the drive's own folder gives no names at all.
    std::string_view names = *rest;
    while (!names.empty()) {
        const std::size_t slash = names.find('/');
        out.location.names.emplace_back(names.substr(0, slash));
        names = slash == names.npos ? std::string_view() : names.substr(slash + 1);
    }
    return out;
}

std::string LocateErrorText(const LocatedFolder& found)
{
    using Error = LocatedFolder::Error;
    // There is no default case, so a compiler can warn when a new Error has no sentence here.
    switch (found.error) {
    case Error::Missing:
        return "There is no such folder.";
    case Error::Unreadable:
        return "It cannot be reached: " + found.reason + ".";
    case Error::NotFolder:
        return "It is not a folder.";
    case Error::NoDrive:
        return "No drive letter stands for a folder that holds it.";
    case Error::None:
        break;
    }
    return {};
}

}  // namespace platform
