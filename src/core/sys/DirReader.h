#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace platform {

// Reads a directory's entries straight from the kernel into a caller-owned buffer, so a
// listing allocates nothing. "." and ".." are skipped.
class DirReader {
public:
    DirReader(int fd, std::vector<char>& buffer) : m_fd(fd), m_buffer(buffer) {}

    // The next entry, or false at the end or on a read error (what was read before stands).
    bool Next(const char*& name, unsigned char& type)
    {
        for (;;) {
            if (m_pos >= m_end) {
                const ssize_t n = ::getdents64(m_fd, m_buffer.data(), m_buffer.size());
                if (n <= 0) {
                    m_failed = n < 0;
                    return false;
                }
                m_pos = 0;
                m_end = std::size_t(n);
            }
            const auto* d = reinterpret_cast<const struct dirent64*>(m_buffer.data() + m_pos);
            m_pos += d->d_reclen;
            const char* n = d->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                continue;
            name = n;
            type = d->d_type;
            return true;
        }
    }

    // The listing ended on a read error rather than at its end.
    bool Failed() const { return m_failed; }

private:
    int m_fd;
    std::vector<char>& m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_failed = false;
};

inline constexpr std::size_t kDirBufferSize = 64 * 1024;

// Whether a listed sub-folder is one to take: the literal rule leaves out every name that
// begins with '.', the default only "." and ".." (never listed).
inline bool TakesFolder(const char* name, bool skipDotFolders)
{
    return !skipDotFolders || name[0] != '.';
}

// Whether an entry of a listing is a directory; symbolic links never are.
inline bool IsDirectoryEntry(int dirFd, const char* name, unsigned char type)
{
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat st;
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
