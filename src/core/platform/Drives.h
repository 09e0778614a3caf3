#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BranchPath.h"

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
};

// One line of /proc/self/mountinfo, the parts the drive map needs.
struct MountEntry {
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

// Drive type from a file-system type and where it is mounted.
unsigned DriveTypeOf(std::string_view fsType, std::string_view mountPoint, unsigned major,
                     unsigned minor);

class DriveTable {
public:
    // Reads the profile's "Drives" section, or the mounted file systems when it has no letter.
    static DriveTable Load();

    explicit DriveTable(std::vector<Drive> drives = {});

    // Bit n set for each letter 'A' + n that has a drive.
    std::uint32_t LogicalDrives() const;
    const Drive* Find(char letter) const;  // letter in either case
    const std::vector<Drive>& drives() const { return m_drives; }

private:
    std::vector<Drive> m_drives;
};

// The table the program uses; read at first use and again by ReloadDrives().
const DriveTable& Drives();
void ReloadDrives();

// The letter's folder, then the names joined with "/"; nothing when the letter has no drive
// or a name could climb out ("..", a slash).
std::optional<std::string> NativePath(const BranchPath& branch);

// GetDriveTypeA of a root text such as "C:\.": DRIVE_NO_ROOT_DIR for a letter without a drive.
unsigned GetDriveType(std::string_view rootPath);

}  // namespace platform
