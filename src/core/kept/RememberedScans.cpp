#include "RememberedScans.h"

#include "ScanSummary.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace platform {

namespace {

constexpr std::string_view kSuffix = ".json.zst";
constexpr std::size_t kTimeLength = 16;  // YYYYMMDDTHHMMSSZ

std::mutex g_folderLock;
std::string g_folder;

std::string HomeFolder()
{
    if (const char* env = std::getenv("HOME"); env && *env)
        return env;
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result)
        return result->pw_dir;
    return {};
}

// Bytes FAT, exFAT and NTFS refuse in a name (':' also reads as a host to scp). Names written
// before these were escaped have them plain; those are still ours.
bool Unportable(unsigned char c)
{
    return c == ':' || c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|';
}

bool Escaped(unsigned char c)
{
    return c < 0x20 || c == 0x7f || c == '%' || c == '/' || c == '\\' || c == '@' || c == '~' ||
           Unportable(c);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;  // we write upper case only: anything else is not our name
}

std::uint64_t Fnv1a(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string TimeText(std::int64_t scannedAt)
{
    std::time_t t = static_cast<std::time_t>(scannedAt);
    std::tm tm{};
    if (!::gmtime_r(&t, &tm)) {
        t = 0;
        ::gmtime_r(&t, &tm);
    }
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The seconds a YYYYMMDDTHHMMSSZ stands for; false for anything else, a date that does not
// exist included, so that only names we could have written count as ours.
bool ParseTime(std::string_view text, std::int64_t& scannedAt)
{
    if (text.size() != kTimeLength || text[8] != 'T' || text[15] != 'Z')
        return false;
    auto number = [&](std::size_t at, std::size_t length, int& value) {
        value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!number(0, 4, year) || !number(4, 2, month) || !number(6, 2, day) || !number(9, 2, hour) ||
        !number(11, 2, minute) || !number(13, 2, second))
        return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t t = ::timegm(&tm);
    if (t == static_cast<std::time_t>(-1))
        return false;
    scannedAt = static_cast<std::int64_t>(t);
    return TimeText(scannedAt) == text;
}

std::string HashText(std::string_view branch)
{
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llX", static_cast<unsigned long long>(Fnv1a(branch)));
    return hash;
}

// text as a name's BRANCH part, up to the byte that would take it past kMaxBranchInName (never
// inside an escape); cut says whether one did.
std::string EscapedPrefix(std::string_view text, bool& cut)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key;
    cut = false;
    for (unsigned char c : text) {
        const std::size_t before = key.size();
        if (Escaped(c)) {
            key += '%';
            key += kHex[c >> 4];
            key += kHex[c & 15];
        } else {
            key += static_cast<char>(c);
        }
        if (key.size() > kMaxBranchInName) {
            key.resize(before);
            cut = true;
            break;
        }
    }
    return key;
}

// The branch's text from a name's BRANCH part, and the part as we write it today (the same
// unless the name is of the earlier form); false when the part is not one we write.
bool DecodeBranch(std::string_view key, std::string& branch, std::string& todaysKey)
{
    branch.clear();
    std::string_view body = key;
    bool cut = false;
    if (const auto tilde = key.find('~'); tilde != std::string_view::npos) {
        const std::string_view hash = key.substr(tilde + 1);
        if (hash.size() != 16 ||
            !std::all_of(hash.begin(), hash.end(), [](char c) { return HexValue(c) >= 0; }))
            return false;
        body = key.substr(0, tilde);
        cut = true;
    }
    if (body.empty() || body.size() > kMaxBranchInName)
        return false;
    bool plainUnportable = false, escapedUnportable = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == '%') {
            if (i + 2 >= body.size())
                return false;
            const int high = HexValue(body[i + 1]), low = HexValue(body[i + 2]);
            if (high < 0 || low < 0)
                return false;
            const auto decoded = static_cast<unsigned char>(high * 16 + low);
            if (!Escaped(decoded))
                return false;  // we escape only what must be
            escapedUnportable = escapedUnportable || Unportable(decoded);
            branch += static_cast<char>(decoded);
            i += 2;
        } else if (Unportable(c)) {
            plainUnportable = true;
            branch += static_cast<char>(c);
        } else if (Escaped(c)) {
            return false;
        } else {
            branch += static_cast<char>(c);
        }
    }
    // Every branch names a drive: a letter and a colon.
    if (branch.size() < 2 || branch[0] < 'A' || branch[0] > 'Z' || branch[1] != ':')
        return false;
    if (plainUnportable && escapedUnportable)
        return false;  // neither form
    if (!plainUnportable) {
        todaysKey = std::string(key);
    } else if (!cut) {
        todaysKey = RememberedScanBranchKey(branch);
    } else {
        // The earlier form's cut kept at least as much of the branch as ours keeps (its drive's
        // colon alone was two bytes shorter), and the hash is of the whole branch in both.
        bool cutHere = false;
        todaysKey = EscapedPrefix(branch, cutHere) + std::string(key.substr(key.find('~')));
    }
    if (cut)
        branch += "...";
    return true;
}

}  // namespace

std::string RememberedScansFolder()
{
    {
        std::lock_guard lock(g_folderLock);
        if (!g_folder.empty())
            return g_folder;
    }
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/Tallymap/scans";
    return HomeFolder() + "/.local/state/Tallymap/scans";
}

void UseRememberedScansFolder(std::string folder)
{
    std::lock_guard lock(g_folderLock);
    g_folder = std::move(folder);
}

std::string RememberedScanBranchKey(std::string_view branch)
{
    bool cut = false;
    std::string key = EscapedPrefix(branch, cut);
    if (cut)
        key += HashText(branch);
    return key;
}

std::string RememberedScanName(std::string_view branch, std::int64_t scannedAt)
{
    return RememberedScanBranchKey(branch) + "@" + TimeText(scannedAt) + std::string(kSuffix);
}

std::vector<RememberedScan> ListRememberedScans(const std::string& folder)
{
    std::vector<RememberedScan> scans;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return scans;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
        ::close(fd);
        return scans;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() <= kSuffix.size() + kTimeLength + 1 || !name.ends_with(kSuffix))
            continue;
        const std::string_view stem = name.substr(0, name.size() - kSuffix.size());
        const std::size_t at = stem.size() - kTimeLength - 1;
        if (stem[at] != '@')
            continue;
        RememberedScan scan{};
        if (!ParseTime(stem.substr(at + 1), scan.scannedAt))
            continue;
        if (!DecodeBranch(stem.substr(0, at), scan.branch, scan.branchKey))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        scan.fileBytes = static_cast<std::uint64_t>(st.st_size);
        scan.owner = static_cast<std::uint32_t>(st.st_uid);
        scan.device = static_cast<std::uint64_t>(st.st_dev);
        scan.inode = static_cast<std::uint64_t>(st.st_ino);
        scan.path = folder + "/" + std::string(name);
        scans.push_back(std::move(scan));
    }
    std::sort(scans.begin(), scans.end(), [](const RememberedScan& a, const RememberedScan& b) {
        if (a.scannedAt != b.scannedAt)
            return a.scannedAt > b.scannedAt;
        return a.path < b.path;
    });
    return scans;
}

bool MakeRememberedScansFolder(const std::string& folder, std::string& reason)
{
    // Each missing folder from the top down; one that exists (made by someone else meanwhile
    // too) is fine as long as it is a folder.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = std::generic_category().message(errno) + ": " + part;
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    const int error = ::stat(folder.c_str(), &st) != 0 ? errno : 0;
    if (error != 0 || !S_ISDIR(st.st_mode)) {
        reason = std::generic_category().message(error ? error : ENOTDIR) + ": " + folder;
        return false;
    }
    return true;
}

bool PruneRememberedScans(const std::string& folder, std::string_view branch, int keep,
                          std::string& reason, const std::vector<std::string>& spared)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
    for (const std::string& path : spared)
        if (struct stat st{}; ::stat(path.c_str(), &st) == 0)
            held.emplace_back(std::uint64_t(st.st_dev), std::uint64_t(st.st_ino));
    const std::string key = RememberedScanBranchKey(branch);
    const auto self = static_cast<std::uint32_t>(::geteuid());
    int kept = 0;
    bool ok = true;
    for (const RememberedScan& scan : ListRememberedScans(folder)) {
        // Another user's file named like ours (a shared or copied folder) is not ours to prune,
        // nor does it count as one kept.
        if (scan.branchKey != key || scan.owner != self)
            continue;
        if (kept < std::max(keep, 0)) {
            ++kept;
            continue;
        }
        if (std::find(held.begin(), held.end(), std::pair{scan.device, scan.inode}) != held.end())
            continue;
        // Its summary goes with it, and only once it has gone.
        for (const std::string& path : {scan.path, SummaryPathFor(scan.path)})
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                reason = std::generic_category().message(errno) + ": " + path;
                ok = false;
                break;
            }
    }
    return ok;
}

}  // namespace platform
