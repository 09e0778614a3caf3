#pragma once

#include <dirent.h>

#include <set>
#include <string>

namespace fixture {

// The names in a folder, "." and ".." left out; empty when it cannot be listed.
inline std::set<std::string> FolderNames(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        ::closedir(dir);
    }
    return names;
}

}  // namespace fixture
