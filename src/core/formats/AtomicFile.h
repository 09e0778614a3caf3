#pragma once

#include "platform/UniqueFd.h"

#include <string>
#include <string_view>

// A file written whole or not at all: the bytes go into a new file beside the target, which
// is flushed to disk and renamed over the target only by Commit. Until then, and whenever a
// step fails, the target is untouched, and the new file is removed when this object goes.
// A symbolic link is written through; an existing file keeps its permissions.
namespace formats {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the new file for path; false with the reason (the system's error text).
    bool Open(const std::string& path, std::string& reason);
    // Appends bytes; false with the reason on a failed write.
    bool Write(std::string_view bytes, std::string& reason);
    // Flushes, closes and renames over the target.
    bool Commit(std::string& reason);

private:
    void Discard();

    platform::UniqueFd m_fd;
    std::string m_target;
    std::string m_folder;
    std::string m_tempPath;
};

} // namespace formats
