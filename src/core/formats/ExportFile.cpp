#include "ExportFile.h"

#include "document/TallymapDoc.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <system_error>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string Replaced(std::string_view text, std::string_view breaking)
{
    std::string out(text);
    std::replace_if(
        out.begin(), out.end(), [breaking](char c) { return breaking.find(c) != breaking.npos; },
        '?');
    return out;
}

void AppendLine(std::string& out, std::string_view line)
{
    out += line;
    out += kLineEnd;
}

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

// The folder and the file name of a path; a bare name lies in the current folder.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(std::size_t(n));
    }
    return true;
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

std::string BuildExportText(const CScanResults& r, int nUnits)
{
    std::string out;
    for (const std::string* line : {&r.m_strExportBranchSize, &r.m_strExportFree,
                                    &r.m_strExportUsed, &r.m_strExportCapacity,
                                    &r.m_strExportBranch})
        AppendLine(out, Replaced(*line, "\r\n"));
    AppendLine(out, "");
    const std::size_t count = std::min(r.m_listNames.size(), r.m_listSizes.size());
    for (std::size_t i = 0; i < count; ++i) {
        out += Replaced(r.m_listNames[i], "\r\n\t");
        out += '\t';
        AppendLine(out, FormatSize(r.m_listSizes[i], nUnits));
    }
    // Only a stopped scan says so: a complete one keeps the layout it always had.
    if (r.m_bIncomplete)
        AppendLine(out, kIncompleteLine);
    return out;
}

bool WriteExportFile(const std::string& strPath, std::string_view text, std::string& strReason)
{
    strReason.clear();
    if (strPath.empty()) {
        strReason = ErrorText(ENOENT);
        return false;
    }

    // Through a symbolic link to the file it names, as writing the file in place would.
    std::string target = strPath;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(target.c_str(), nullptr),
                                                               &std::free);
        if (real)
            target = real.get();
    }

    bool keepMode = false;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            strReason = ErrorText(EISDIR);
            return false;
        }
        // Renaming over a device or a pipe would replace it rather than write to it.
        if (!S_ISREG(st.st_mode)) {
            strReason = "Not a regular file";
            return false;
        }
        keepMode = true;
    }

    std::string folder, name;
    SplitPath(target, folder, name);
    if (name.empty()) {
        strReason = ErrorText(EISDIR);
        return false;
    }

    std::string tempPath;
    platform::UniqueFd fd = CreateTemporary(folder, name, tempPath);
    if (!fd) {
        strReason = ErrorText(errno);
        return false;
    }
    const auto fail = [&](int error) {
        fd.reset();
        ::unlink(tempPath.c_str());
        strReason = ErrorText(error);
        return false;
    };

    if (keepMode)
        (void)::fchmod(fd.get(), st.st_mode & 07777);  // best effort, as a rewrite in place
    if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0)
        return fail(errno);
    if (::close(fd.release()) != 0)
        return fail(errno);
    if (::rename(tempPath.c_str(), target.c_str()) != 0)
        return fail(errno);

    // The new name is durable once the folder is on disk too; the file is complete either way.
    platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        (void)::fsync(dir.get());
    return true;
}
