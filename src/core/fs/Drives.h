#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BranchPath.h"
#include "sys/UniqueFd.h"

// Drive letters on a system that has none: each letter stands for a folder,
// chosen from the mounted file systems or pinned in the profile's "Drives" section.
namespace platform {

enum : unsigned {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

struct Drive {
    char letter = 'C';
    std::string folder;  // native folder the letter stands for
    std::string fsType;  // file-system type of that folder, as the kernel names it
    unsigned type = DRIVE_UNKNOWN;
    unsigned mountId = 0;  // the mount it stands for (mountinfo's first field); 0 when pinned
};

// One line of /proc/self/mountinfo, the parts the drive map needs.
struct MountEntry {
    unsigned mountId = 0;  // unique while the mount lasts
    std::string mountPoint;
    std::string fsType;
    std::string source;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;  // root of the mount within its file system ("/" unless a bind mount)
};

std::vector<MountEntry> ParseMountInfo(std::string_view text);

// Letters for mounted file systems: "/" is C:, the others D: to Z: in order of mount point.
std::vector<Drive> AutomaticDrives(const std::vector<MountEntry>& mounts);
// The same within a session: a mount point that has a letter in before keeps it (its own
// mount first, then another mounted in its place); the others, in order of mount point, take
// the first letter from D: that is neither kept nor reserved (bit n for 'A' + n).
std::vector<Drive> AutomaticDrives(const std::vector<MountEntry>& mounts,
                                   const std::vector<Drive>& before, std::uint32_t reserved);

// /proc/self/mountinfo opened to be watched: poll(2) marks it POLLPRI after each mount and
// unmount. Invalid when it cannot be opened.
UniqueFd OpenMountInfo();
// The whole table, read from the start of fd again.
std::vector<MountEntry> ReadMountInfo(int fd);

// Drive type from a file-system type and where it is mounted.
unsigned DriveTypeOf(std::string_view fsType, std::string_view mountPoint, unsigned major,
                     unsigned minor);

class DriveTable {
public:
    // Reads the profile's "Drives" section, or the mounted file systems when it has no letter.
    // An automatic map keeps the letters of before's mounts that are still there.
    static DriveTable Load(const DriveTable* before = nullptr);

    explicit DriveTable(std::vector<Drive> drives = {}, bool bPinned = false);

    // Bit n set for each letter 'A' + n that has a drive.
    std::uint32_t LogicalDrives() const;
    const Drive* Find(char letter) const;  // letter in either case
    const std::vector<Drive>& drives() const { return m_drives; }
    bool pinned() const { return m_bPinned; }  // from the profile's "Drives" section

private:
    std::vector<Drive> m_drives;
    bool m_bPinned = false;
};

// The table the program uses; read at first use and again by ReloadDrives(), which keeps
// the automatic map's letters of the mounts that stay. A table replaced stays readable
// until the program ends, for a thread that still holds it.
const DriveTable& Drives();
void ReloadDrives();

// What UpdateDrives changed, a bit for each letter 'A' + n.
struct DriveChanges {
    std::uint32_t appeared = 0;  // the letter has a drive it had not (or another mount's)
    std::uint32_t gone = 0;      // the letter's drive went (or was mounted over)
    bool empty() const { return appeared == 0 && gone == 0; }
};
// The automatic map after the mount table changed to mounts: every letter of a mount that
// stays is kept, a new mount takes the first free letter that is not reserved. A pinned map
// stays as it is. Only the window's thread calls it.
DriveChanges UpdateDrives(const std::vector<MountEntry>& mounts, std::uint32_t reserved = 0);

// The letter's folder, then the names joined with "/"; nothing when the letter has no drive
// or a name could climb out ("..", a slash).
std::optional<std::string> NativePath(const BranchPath& branch);

// GetDriveTypeA of a root text such as "C:\.": DRIVE_NO_ROOT_DIR for a letter without a drive.
unsigned GetDriveType(std::string_view rootPath);

}  // namespace platform
