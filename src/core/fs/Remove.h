#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "BranchPath.h"
#include "ScanOptions.h"
#include "sys/UniqueFd.h"

// Removing a file or a folder with everything in it, for good. The walk goes one name at a
// time relative to the folder before: it follows no symbolic link (a link goes as a link,
// its target stays), never enters another mount (a mount point stays, and is named: bind
// mounts of the same file system too, told by the mount id), and goes on past what it
// cannot remove, naming each with the system's reason.
namespace platform {

// The entry a removal question is about, held from the question to the answer: its folder
// opened one name at a time with no link followed, and the entry's own identity. The
// answer acts only through that descriptor, and only while the name still leads there.
struct RemovalTarget {
    BranchPath path;
    UniqueFd parent;
    std::string name;  // as found
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t mountId = 0;  // the entry's; 0 where the system does not tell
    bool isFolder = false;
    bool isMountPoint = false;  // a mount's root: left alone
    std::string error;          // set when it could not be opened: nothing else is
};
// Opens what a question about path needs; error says why when it cannot.
RemovalTarget OpenRemovalTarget(const BranchPath& path);
// Why the target's name no longer leads to the entry asked about, or empty when it does.
std::string TargetChanged(const RemovalTarget& target);

// What a removal on another thread reads and tells: a stop asked for, and how far it got.
struct RemoveControl {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> files{0};    // names seen (or removed) so far
    std::atomic<std::uint64_t> folders{0};  // folders done
    std::atomic<std::uint64_t> bytes{0};    // by the measure counted
};

struct RemoveFailure {
    std::string path;    // in the program's form: "C:\a\b"
    std::string reason;  // the system's words
};

// What a removal (or a measure of one) came to, counted as a scan with the same options
// counts: byte sizes of every name, or space on disk with a file of several links once.
struct RemoveOutcome {
    bool gone = false;        // the path itself is removed
    bool stopped = false;     // a stop came first: what went is gone, the rest stays
    std::string refusal;      // set when nothing was touched, and why
    std::uint64_t bytes = 0;  // what the scan's figures lose
    std::uint64_t files = 0;  // files (non-folders) they lose
    // The same by the other measure (space on disk when bytes are byte sizes, and the
    // other way round), and what the disk gets back whatever the measure: the blocks of
    // the files whose last name goes and of the folders that go.
    std::uint64_t otherBytes = 0;
    std::uint64_t otherFiles = 0;
    std::uint64_t freedOnDisk = 0;
    // What the disk got back, by the same measure: files whose last name went, including
    // those of folders the scan leaves out (names beginning with '.' under the literal rule).
    std::uint64_t freedBytes = 0;
    // Names removed whose file lives on under a name elsewhere: they freed nothing.
    std::uint64_t linkedFiles = 0;
    std::uint64_t linkedBytes = 0;
    // Names that went (files, links and folders): none when everything stayed.
    std::uint64_t removedNames = 0;

    // What could not be removed, at most kMaxFailures of them; failureCount counts all.
    std::vector<RemoveFailure> failures;
    std::uint64_t failureCount = 0;
    std::vector<std::string> mountPoints;  // folders of another file system, left alone

    // Each folder below the path that is still there, by its names below the path (the path
    // itself has none), with what was removed in it and below it.
    struct Left {
        std::vector<std::string> names;
        std::uint64_t bytesBelow = 0;
        std::uint64_t filesBelow = 0;
        std::uint64_t ownBytes = 0;
        std::uint64_t ownFiles = 0;
    };
    std::vector<Left> left;  // deepest first

    static constexpr std::size_t kMaxFailures = 100;
};

// Removes the file, link or folder the target holds (never a drive's own folder), refused
// when its name now leads elsewhere. Folders whose names the scan leaves out
// (options.skipDotFolders) go too, but count only as freed. control, when given, can stop it.
RemoveOutcome RemoveTarget(const RemovalTarget& target, const ScanOptions& options,
                           RemoveControl* control = nullptr);

// The same walk without removing anything: what RemoveTarget would take if nothing failed
// (bytes, files, freedBytes and linkedFiles as it would count them; gone is true).
RemoveOutcome MeasureTarget(const RemovalTarget& target, const ScanOptions& options,
                            RemoveControl* control = nullptr);

}  // namespace platform
