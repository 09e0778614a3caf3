/*
 * Gives drive letters to mounted folders and turns branches named by letter into native paths. The
 * kernel's mount table is parsed into entries, from which AutomaticDrives picks those worth a
 * letter; folders pinned in the profile replace that choice altogether. The outcome is a
 * DriveTable that is not changed once published: readers fetch it through an atomic pointer, while
 * writers add new tables under a mutex. Drives() makes the first table on demand, and ReloadDrives
 * and UpdateDrives put later ones in its place.
 */
#include "Drives.h"

#include "settings/ProfileKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

namespace platform {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Whether path is folder or lies below it.
bool IsUnder(std::string_view path, std::string_view folder)
{
    if (!StartsWith(path, folder))
        return false;
    // The character after the prefix must be a slash, so "/media" holds "/media/usb" but not
    // "/mediafiles". A folder that ends in a slash, such as "/", needs no such check. folder must
    // not be empty, as its last character is read.
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The three digits must lie within the field: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a
        // blank. A backslash without three octal digits after it is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto isOct = [](char c) { return c >= '0' && c <= '7'; };
            if (isOct(field[i + 1]) && isOct(field[i + 2]) && isOct(field[i + 3])) {
                out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                            (field[i + 3] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Checked only for mounts other than "/", so a root of type overlay still becomes drive C.
constexpr std::array kPseudoTypes{"proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs",
                                  "debugfs", "tracefs", "securityfs", "bpf", "mqueue", "pstore",
                                  "configfs", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
                                  "squashfs", "fusectl", "rpc_pipefs", "nsfs", "selinuxfs", "nfsd",
                                  // container layers below the root hold no data of the user's
                                  "overlay"};

// Used twice: to call a drive remote, and to keep such mounts in AutomaticDrives although they
// have no block device and so the major number 0.
constexpr std::array kNetworkTypes{"nfs",
                                   "nfs4",
                                   "cifs",
                                   "smb3",
                                   "smbfs",
                                   "9p",
                                   "ceph",
                                   "glusterfs",
                                   "afs",
                                   "ncpfs",
                                   "coda",
                                   "fuse.sshfs",
                                   "fuse.glusterfs",
                                   "fuse.rclone",
                                   "davfs",
                                   "fuse.davfs2",
                                   "lustre",
                                   "gpfs"};

// value is a string_view, so the list's C strings are compared by content and not by pointer.
bool OneOf(std::string_view value, const auto& list)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

bool IsRamType(std::string_view fsType) { return fsType == "tmpfs" || fsType == "ramfs"; }

// Folders of the system itself, where no user data lives.
bool IsSystemFolder(std::string_view mountPoint)
{
    // Must come before the loop, where "/run" would take in "/run/media" as well.
    if (IsUnder(mountPoint, "/run/media"))
        return false;
    for (std::string_view folder : {"/proc", "/sys", "/dev", "/run"})
        if (IsUnder(mountPoint, folder))
            return true;
    return false;
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file that cannot be opened gives an empty string, which DriveTypeOf takes as a sign to try the
// next path.
std::string ReadFile(const char* path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<MountEntry> CurrentMounts() { return ParseMountInfo(ReadFile("/proc/self/mountinfo")); }

// The mount that holds path: the one with the longest mount point above it (last wins, as
// later mounts cover earlier ones).
const MountEntry* MountOf(const std::vector<MountEntry>& mounts, std::string_view path)
{
    const MountEntry* best = nullptr;
    for (const MountEntry& m : mounts)
        if (IsUnder(path, m.mountPoint) &&
            (!best || m.mountPoint.size() >= best->mountPoint.size()))
            best = &m;
    return best;
}

std::optional<unsigned> TypeByName(std::string_view name)
{
    static constexpr std::pair<std::string_view, unsigned> kNames[] = {
        {"removable", DRIVE_REMOVABLE}, {"fixed", DRIVE_FIXED},     {"remote", DRIVE_REMOTE},
        {"cdrom", DRIVE_CDROM},         {"ramdisk", DRIVE_RAMDISK}, {"unknown", DRIVE_UNKNOWN}};
    for (const auto& [text, type] : kNames)
        if (text == name)
            return type;
    return std::nullopt;
}

// Every table made, the current one last. One replaced is kept: a walk or a removal on
// another thread may still be reading it. They are small and come with mount changes only.
std::mutex g_tablesMutex;
std::vector<std::unique_ptr<const DriveTable>> g_tables;
// Null until the first table is published. It points at the table itself, not into the vector's
// storage, so it stays valid when g_tables grows.
std::atomic<const DriveTable*> g_current{nullptr};

// The caller holds g_tablesMutex. The release store comes after the table is complete, so a reader
// that loads the pointer with acquire sees all of it.
void PublishLocked(DriveTable table)
{
    g_tables.push_back(std::make_unique<const DriveTable>(std::move(table)));
    g_current.store(g_tables.back().get(), std::memory_order_release);
}

}  // namespace

// Keeps the kernel's order, on which the rule that later mounts cover earlier ones rests. In "41
// 25 8:2 / /data rw shared:5 - ext4 /dev/sda2 rw" the id is 41, the device 8:2, the mount point
// /data, the type ext4 and the source /dev/sda2. Lines that do not fit this shape are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> mounts;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // Split before unescaping: a blank within a path is still "\040" here and cannot break the
        // field in two.
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields),
                                   std::istream_iterator<std::string>()};
        // The number of optional fields before the dash varies, so the type and source are found
        // from the dash and not by a fixed index.
        const auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 6 || dash == f.end() || std::distance(dash, f.end()) < 3)
            continue;
        MountEntry m;
        m.mountId = unsigned(std::strtoul(f[0].c_str(), nullptr, 10));
        const std::string& devno = f[2];
        const auto colon = devno.find(':');
        if (colon == std::string::npos)
            continue;
        // strtoul stops at the colon, so "8:2" gives 8 here and 2 from the character after it.
        m.major = unsigned(std::strtoul(devno.c_str(), nullptr, 10));
        m.minor = unsigned(std::strtoul(devno.c_str() + colon + 1, nullptr, 10));
        m.root = Unescape(f[3]);
        m.mountPoint = Unescape(f[4]);
        m.fsType = *(dash + 1);
        m.source = Unescape(*(dash + 2));
        mounts.push_back(std::move(m));
    }
    return mounts;
}

// The order of the tests decides: a network share mounted below /media is remote, not removable,
// because its type is looked at before its place.
unsigned DriveTypeOf(std::string_view fsType, std::string_view mountPoint, unsigned major,
                     unsigned minor)
{
    if (fsType == "iso9660" || fsType == "udf")
        return DRIVE_CDROM;
    if (OneOf(fsType, kNetworkTypes))
        return DRIVE_REMOTE;
    if (IsRamType(fsType))
        return DRIVE_RAMDISK;
    if (IsUnder(mountPoint, "/media") || IsUnder(mountPoint, "/run/media"))
        return DRIVE_REMOVABLE;
    if (major != 0) {
        // A partition has no flag of its own; its disk has.
        const std::string base =
            "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
        // For partition 8:1 the first path does not exist. /sys/dev/block/8:1 is a link into the
        // device tree, where the partition's folder lies in its disk's, so ".." reaches the disk's
        // flag. If neither can be read, the drive counts as fixed.
        for (const std::string& flag : {base + "/removable", base + "/../removable"}) {
            const std::string value = ReadFile(flag.c_str());
            if (!value.empty())
                return value[0] == '1' ? DRIVE_REMOVABLE : DRIVE_FIXED;
        }
    }
    return DRIVE_FIXED;
}

std::vector<Drive> AutomaticDrives(const std::vector<MountEntry>& mounts)
{
    return AutomaticDrives(mounts, {}, 0);
}

// Bit 0 of reserved stands for A. Reserved letters are withheld from newcomers only; a mount that
// had such a letter in before may keep it. The drives come back in the order they were given
// letters, with C first.
std::vector<Drive> AutomaticDrives(const std::vector<MountEntry>& mounts,
                                   const std::vector<Drive>& before, std::uint32_t reserved)
{
    const auto driveOf = [](const MountEntry& m, char letter) {
        return Drive{letter, m.mountPoint, m.fsType,
                     DriveTypeOf(m.fsType, m.mountPoint, m.major, m.minor), m.mountId};
    };
    std::optional<Drive> root;
    std::pair<unsigned, unsigned> rootDevice{0, 0};
    std::vector<const MountEntry*> others;
    for (const MountEntry& m : mounts) {
        if (m.mountPoint == "/") {
            root = driveOf(m, 'C');  // a later root mount covers the earlier one
            rootDevice = {m.major, m.minor};
            continue;
        }
        if (OneOf(m.fsType, kPseudoTypes) || IsSystemFolder(m.mountPoint))
            continue;
        // A mount with major number 0 has no block device behind it and is kept only if its type
        // is a network, FUSE or RAM one. The prefix "fuse" covers both "fuseblk" and types such as
        // "fuse.sshfs".
        const bool userData = OneOf(m.fsType, kNetworkTypes) || StartsWith(m.fsType, "fuse") ||
                              IsRamType(m.fsType) || m.major != 0;
        if (!userData)
            continue;
        // One mounted over another at the same folder covers it.
        std::erase_if(others, [&m](const MountEntry* o) { return o->mountPoint == m.mountPoint; });
        // Points into mounts, which must stay unchanged until the drives are built.
        others.push_back(&m);
    }
    // Without a root mount in the table, C still stands for "/", but no device is then marked as
    // having a letter.
    std::vector<Drive> drives{root ? *root : Drive{'C', "/", "", DRIVE_FIXED}};
    std::vector<std::pair<unsigned, unsigned>> lettered;
    if (root)
        lettered.push_back(rootDevice);

    // New letters follow the order of the mount points, so they do not depend on the order of
    // mounting.
    std::stable_sort(others.begin(), others.end(), [](const MountEntry* a, const MountEntry* b) {
        return a->mountPoint < b->mountPoint;
    });
    // C is taken from the start, root or not. A and B are not given out here: kept letters must
    // lie above C and new ones start at D.
    std::uint32_t used = 1u << ('C' - 'A');
    std::vector<bool> placed(others.size(), false);
    // A letter goes to m when its device has none yet (else it is a bind mount of one that
    // has) and it is a folder (not a single file mounted over another).
    const auto give = [&](std::size_t i, char letter) {
        // May return without giving the letter. The mount then stays unplaced and the letter free,
        // so the next mount can have it and no gap arises. The device is compared first, so the
        // folder of a bind mount is not even looked at.
        const MountEntry& m = *others[i];
        const std::pair<unsigned, unsigned> dev{m.major, m.minor};
        if (std::find(lettered.begin(), lettered.end(), dev) != lettered.end() ||
            !IsDirectory(m.mountPoint))
            return;
        lettered.push_back(dev);
        used |= 1u << (letter - 'A');
        placed[i] = true;
        drives.push_back(driveOf(m, letter));
    };
    // Letters kept: the mounts that had them first, so that a newcomer (a bind mount of the
    // same device, say) takes none of theirs; then mounts made in place of one that had one.
    for (const bool sameMount : {true, false})
        for (std::size_t i = 0; i < others.size(); ++i)
            for (const Drive& had : before)
                if (!placed[i] && had.letter > 'C' && had.folder == others[i]->mountPoint &&
                    (!sameMount || had.mountId == others[i]->mountId) &&
                    !(used & (1u << (had.letter - 'A'))))
                    give(i, had.letter);
    // Newcomers take the lowest free letter. With C and D used (4 + 8 = 12) and E reserved (16),
    // the mask is 28, so the next mount gets F. Once Z is passed, the remaining mounts go without
    // a letter.
    for (std::size_t i = 0; i < others.size(); ++i) {
        if (placed[i])
            continue;
        char letter = 'D';
        while (letter <= 'Z' && ((used | reserved) & (1u << (letter - 'A'))))
            ++letter;
        if (letter > 'Z')
            break;
        give(i, letter);
    }
    return drives;
}

UniqueFd OpenMountInfo() { return UniqueFd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)); }

// Can be called again and again on one descriptor, as it goes back to the start each time. A
// failed seek gives an empty list, which UpdateDrives takes as no news.
std::vector<MountEntry> ReadMountInfo(int fd)
{
    // The kernel writes the table anew for a read from its start.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return {};
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A read may end in the middle of a line, so the text is parsed only once it is all there.
        text.append(buffer, std::size_t(n));
    }
    return ParseMountInfo(text);
}

DriveTable::DriveTable(std::vector<Drive> drives, bool bPinned)
    : m_drives(std::move(drives)), m_bPinned(bPinned)
{
    // Kept letters are given before new ones, so drives may arrive as C, F, D; here they are put
    // in letter order.
    std::sort(m_drives.begin(), m_drives.end(),
              [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
}

// A single pinned folder is enough to turn automatic letters off. before matters only for an
// automatic table, whose letters then stay with their mounts.
DriveTable DriveTable::Load(const DriveTable* before)
{
    std::vector<MountEntry> mounts = CurrentMounts();
    std::vector<Drive> pinned;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string key(1, letter);
        std::string folder = GetProfileString(keys::kDrivesSection, key, "");
        if (folder.empty())
            continue;
        // "/data/" becomes "/data", while "/" alone stays as it is.
        if (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // A pinned folder that is not there keeps its letter, with DRIVE_NO_ROOT_DIR as its type
        // unless the profile names another.
        Drive drive{letter, folder, "", DRIVE_NO_ROOT_DIR};
        if (IsDirectory(folder)) {
            // The mount table lists real paths, so a link must be resolved before its mount is
            // looked up; the drive itself keeps the folder as the profile gives it. The result is
            // copied before it is freed, and if it is null the folder's own text serves instead.
            char* real = ::realpath(folder.c_str(), nullptr);
            const std::string resolved = real ? real : folder;
            std::free(real);
            if (const MountEntry* m = MountOf(mounts, resolved)) {
                drive.fsType = m->fsType;
                drive.type = DriveTypeOf(m->fsType, m->mountPoint, m->major, m->minor);
            } else {
                drive.type = DRIVE_FIXED;
            }
        }
        // Comes last, so a type named in the profile overrides the one found. An empty or unknown
        // word changes nothing.
        if (const auto type = TypeByName(GetProfileString(keys::kDrivesSection, key + "_type", "")))
            drive.type = *type;
        pinned.push_back(std::move(drive));
    }
    if (!pinned.empty())
        return DriveTable(std::move(pinned), true);
    if (before && !before->pinned())
        return DriveTable(AutomaticDrives(mounts, before->drives(), 0));
    return DriveTable(AutomaticDrives(mounts));
}

// Bit 0 is A, so drives C and D give 4 + 8 = 12.
std::uint32_t DriveTable::LogicalDrives() const
{
    std::uint32_t mask = 0;
    for (const Drive& d : m_drives)
        mask |= 1u << (d.letter - 'A');
    return mask;
}

// Takes a small letter as its capital. The pointer lives as long as the table, and a published
// table is not removed here.
const Drive* DriveTable::Find(char letter) const
{
    if (letter >= 'a' && letter <= 'z')
        letter = char(letter - 'a' + 'A');
    for (const Drive& d : m_drives)
        if (d.letter == letter)
            return &d;
    return nullptr;
}

const DriveTable& Drives()
{
    if (const DriveTable* table = g_current.load(std::memory_order_acquire))
        return *table;
    const std::lock_guard lock(g_tablesMutex);
    // Asked again under the lock, as another thread may have published the first table while this
    // one waited. The mutex already orders the two, so a relaxed load is enough.
    if (!g_current.load(std::memory_order_relaxed))
        PublishLocked(DriveTable::Load());
    return *g_current.load(std::memory_order_relaxed);
}

void ReloadDrives()
{
    // Held while the table is loaded, so that two reloads follow each other and the second builds
    // on the first one's letters. The pointer is read directly, because Drives() would lock the
    // same mutex again if no table existed yet.
    const std::lock_guard lock(g_tablesMutex);
    PublishLocked(DriveTable::Load(g_current.load(std::memory_order_relaxed)));
}

DriveChanges UpdateDrives(const std::vector<MountEntry>& mounts, std::uint32_t reserved)
{
    // Called before the lock below is taken, since it may need that mutex itself. The reference
    // stays good after the new table is published, because old tables are kept.
    const DriveTable& now = Drives();
    // A table that could not be read comes empty: it says nothing of the drives.
    if (now.pinned() || mounts.empty())
        return {};
    DriveTable next(AutomaticDrives(mounts, now.drives(), reserved));
    DriveChanges changes;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const Drive* was = now.Find(letter);
        const Drive* is = next.Find(letter);
        // A letter with another folder or mount id counts as both gone and appeared: D at /data
        // remounted under a new id sets bit 8 in both masks. A letter in neither table sets
        // nothing.
        if (was && is && was->folder == is->folder && was->mountId == is->mountId)
            continue;
        const std::uint32_t bit = 1u << (letter - 'A');
        if (was)
            changes.gone |= bit;
        if (is)
            changes.appeared |= bit;
    }
    // Published only when a letter changed; each published table is kept, so needless ones would
    // pile up.
    if (!changes.empty()) {
        const std::lock_guard lock(g_tablesMutex);
        PublishLocked(std::move(next));
    }
    return changes;
}

// Gives no path for a branch without a letter, for a letter without a drive, or for a name that is
// refused below. With D at /media/usb, the names a, "." and b give "/media/usb/a/b". The folder is
// not checked to exist, and ordinals play no part.
std::optional<std::string> NativePath(const BranchPath& branch)
{
    const Drive* drive = branch.letter ? Drives().Find(branch.letter) : nullptr;
    if (!drive)
        return std::nullopt;
    std::string path = drive->folder;
    for (const std::string& name : branch.names) {
        // As the folder is opened: an empty name or "." stays where it is, ".." or a slash
        // could leave the drive's folder.
        if (name.empty() || name == ".")
            continue;
        if (name == ".." || name.find('/') != std::string::npos)
            return std::nullopt;
        // The root drive's folder "/" already ends in a slash, so C with the name a gives "/a" and
        // not "//a".
        if (path.empty() || path.back() != '/')
            path += '/';
        path += name;
    }
    return path;
}

// Only the first two characters count, so "D:" and "D:\a" give the same answer.
unsigned GetDriveType(std::string_view rootPath)
{
    if (rootPath.size() < 2 || rootPath[1] != ':')
        return DRIVE_NO_ROOT_DIR;
    const Drive* drive = Drives().Find(rootPath[0]);
    return drive ? drive->type : DRIVE_NO_ROOT_DIR;
}

}  // namespace platform
