#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <system_error>
#include <tuple>
#include <utility>

namespace formats {
namespace {

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

// The folder and the file name of a path; a bare name lies in the current folder.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A new file beside the target under a name nobody else uses; its permissions are those of
// any new file (the umask applies).
platform::UniqueFd CreateTemporary(const std::string& folder, const std::string& name,
                                   std::string& tempPath)
{
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        tempPath = (folder == "/" ? "" : folder) + "/." + name + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return platform::UniqueFd(fd);
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

} // namespace

AtomicFile::~AtomicFile()
{
    Discard();
}

void AtomicFile::Discard()
{
    if (!m_tempPath.empty()) {
        m_fd.reset();
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

bool AtomicFile::Open(const std::string& path, std::string& reason)
{
    Discard();
    reason.clear();
    if (path.empty()) {
        reason = ErrorText(ENOENT);
        return false;
    }

    // Through a symbolic link to the file it names, as writing the file in place would.
    m_target = path;
    struct stat st {};
    if (::lstat(m_target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(m_target.c_str(), nullptr),
                                                               &std::free);
        if (real)
            m_target = real.get();
    }

    bool keepMode = false;
    if (::stat(m_target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            reason = ErrorText(EISDIR);
            return false;
        }
        // Renaming over a device or a pipe would replace it rather than write to it.
        if (!S_ISREG(st.st_mode)) {
            reason = "Not a regular file";
            return false;
        }
        keepMode = true;
    }

    std::string name;
    std::tie(m_folder, name) = SplitPath(m_target);
    if (name.empty()) {
        reason = ErrorText(EISDIR);
        return false;
    }
    m_fd = CreateTemporary(m_folder, name, m_tempPath);
    if (!m_fd) {
        reason = ErrorText(errno);
        m_tempPath.clear();
        return false;
    }
    if (keepMode)
        (void)::fchmod(m_fd.get(), st.st_mode & 07777);  // best effort, as a rewrite in place
    return true;
}

bool AtomicFile::Write(std::string_view bytes, std::string& reason)
{
    if (!m_fd) {
        reason = ErrorText(EBADF);
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = ErrorText(errno);
            Discard();
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

bool AtomicFile::Commit(std::string& reason)
{
    const auto fail = [&](int error) {
        reason = ErrorText(error);
        Discard();
        return false;
    };
    if (!m_fd)
        return fail(EBADF);
    if (::fsync(m_fd.get()) != 0)
        return fail(errno);
    if (::close(m_fd.release()) != 0)
        return fail(errno);
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        return fail(errno);
    m_tempPath.clear();

    // The new name is durable once the folder is on disk too; the file is complete either way.
    platform::UniqueFd dir(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        (void)::fsync(dir.get());
    return true;
}

} // namespace formats
