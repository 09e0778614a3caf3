/*
 * Lists a folder's direct non-directory entries, reading names through one descriptor and querying
 * each entry relative to it.
 */
#include "FolderFiles.h"

#include "sys/DirReader.h"
#include "FileSystem.h"

#include <sys/stat.h>

namespace platform {

std::optional<std::vector<ListedFile>> ListFolderFiles(const BranchPath& folder)
{
    const OpenedFolder opened = OpenFolder(folder);
    if (!opened.fd)
        return std::nullopt;
    std::vector<ListedFile> files;
    std::vector<char> buffer(kDirBufferSize);
    DirReader reader(opened.fd.get(), buffer);
    const char* name = nullptr;
    unsigned char type = 0;
    while (reader.Next(name, type)) {
        if (type == DT_DIR)
            continue;
        struct stat st;
        // An entry of unknown type is settled by its mode; one that vanished meanwhile is skipped.
        if (::fstatat(opened.fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        // st_blocks counts 512-byte units on Linux, so 8 blocks are 4096 bytes.
        files.push_back({name, std::uint64_t(st.st_size), std::uint64_t(st.st_blocks) * 512,
                         std::int64_t(st.st_mtim.tv_sec)});
    }
    return files;
}

}  // namespace platform
