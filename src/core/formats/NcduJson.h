#pragma once

#include "Compression.h"
#include "fs/ScanOptions.h"
#include "kept/KeptTotals.h"
#include "scan/OrderedOutput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The JSON export in which disk-usage tools exchange whole scans, format 1.2:
//   [1,2,{"progname":..,"progver":..,"timestamp":..},
//   [{root folder},{a file},[{a folder},{a file in it},...],...]]
// A folder is an array whose first element describes the folder itself; every other object
// is an entry that is not a folder. Names are the bytes the directory listing gave: JSON
// escapes for quotes, backslashes and control characters, every other byte as it is, so a
// name that is not valid UTF-8 survives. Both directions stream: neither holds the tree.
namespace platform {
struct ScanResult;
}  // namespace platform

namespace formats {

// ---- Writing

// A target that is not a regular file (a named pipe, /dev/stdout, the shell's >(...)): refused,
// as the window must, which cannot wait for a pipe's reader; or written as a stream, as the
// shell's tools write to it (platform::OpenStreamTarget). A stream cannot be all or nothing:
// what was written before a failure has gone to its reader.
enum class SpecialTarget { Refuse, Stream };

struct NcduExportProgress {
    std::string_view folder;    // native path of the folder just listed
    std::uint64_t folders = 0;  // so far, the root included
    std::uint64_t files = 0;
    // What the walk has counted, ahead of the file: folders and files, and bytes by the
    // options' measure.
    std::uint64_t walkedItems = 0;
    std::uint64_t walkedBytes = 0;
};
using NcduProgressFn = std::function<bool(const NcduExportProgress&)>;

struct NcduExportCounts {
    std::uint64_t folders = 0;     // the root included
    std::uint64_t files = 0;       // every entry that is not a folder
    std::uint64_t unreadable = 0;  // folders that could not be opened or listed to the end
    std::vector<std::string> unreadablePaths;  // the first kUnreadablePathsKept of them
    std::size_t peakHeld = 0;                  // most bytes of finished folders held for their turn
    std::uint64_t waits = 0;                   // times a walker waited at the output budget
    std::uint64_t helped = 0;                  // folders read by walkers helping at the budget
    std::size_t peakPlaces = 0;                // most bytes of places of folders not written yet
    std::uint64_t spilled = 0;                 // bytes of records that waited in the spill file
};
inline constexpr std::size_t kUnreadablePathsKept = 20;

// The export written by a scan's own walk: Open, give Order() to the scan request
// (platform::ScanRequest::order) with the root's sub-folders as its entries in listing order,
// run the scan, then Finish with its result, which makes the file whole or leaves nothing.
class NcduScanFile {
public:
    NcduScanFile();
    ~NcduScanFile();
    NcduScanFile(const NcduScanFile&) = delete;
    NcduScanFile& operator=(const NcduScanFile&) = delete;

    // root: the native folder the scan walks. progress as for WriteNcduExport; tuning for a
    // file written compressed.
    bool Open(const std::string& filePath, const std::string& root, std::string& error,
              const NcduProgressFn& progress = {},
              std::size_t outputBudget = platform::OrderedOutput::kDefaultBudget,
              Packing tuning = {}, SpecialTarget special = SpecialTarget::Refuse);
    // Written as it goes ("-", or a pipe or device with SpecialTarget::Stream), not whole.
    bool Streams() const;
    platform::OrderedOutput& Order();
    // Fails ("Cancelled", or the reason) when the walk stopped before the file was whole.
    bool Finish(const platform::ScanResult& result, std::string& error);
    NcduExportCounts Counts() const;

private:
    struct Impl;
    bool Failed(std::string& error);
    std::unique_ptr<Impl> m;
};

// ---- Reading

// One entry as the file gives it; fields the file leaves out are 0 or false. dev is the
// nearest one given on the way down from the root.
struct NcduEntry {
    std::string_view name;  // decoded to the bytes found; valid only during the call
    std::uint64_t asize = 0;
    std::uint64_t dsize = 0;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint64_t nlink = 0;
    bool hasIno = false;
    bool hlnkc = false;
    bool readError = false;
    bool notreg = false;
    std::string_view excluded;  // "pattern", "othfs", "kernfs", ...; empty when not
    // The fields above leave out (mtime, uid, mode, ...) as the file writes them, "key":value
    // joined by commas, for a sink that keeps them; empty otherwise.
    std::string_view other;
    std::int64_t mtime = 0;  // seconds since the epoch, when the file gives it
    bool hasMtime = false;
};

// Receives the tree in file order: a folder's BeginFolder, then its entries and folders,
// then its EndFolder.
class NcduSink {
public:
    virtual void BeginFolder(const NcduEntry& folder) = 0;
    virtual void EndFolder() = 0;
    virtual void Entry(const NcduEntry& entry) = 0;
    // Asked once, before the first entry: whether the entries should bring their other fields.
    virtual bool KeepsOtherFields() const { return false; }

protected:
    ~NcduSink() = default;
};

struct NcduScanInfo {
    std::string rootPath;        // the first folder's name: the scanned path, as found
    std::int64_t timestamp = 0;  // seconds since the epoch; 0 when the file gives none
    std::string progname;
    std::string progver;
    std::uint64_t majorVersion = 0;
    std::uint64_t minorVersion = 0;
};

// Parses an export from the descriptor (read to its end) or from text. A malformed file
// fails with a message that ends "at byte N" (N counted from 0); the sink may have seen part
// of the tree by then. Beyond JSON's own rules (no leading zeros, ...), a name holding NUL
// is malformed: no file's name or path can. Memory is that of the folders open on the way down,
// never the file's.
bool ParseNcduExport(int fd, NcduSink& sink, NcduScanInfo& info, std::string& error);
bool ParseNcduExportText(std::string_view text, NcduSink& sink, NcduScanInfo& info,
                         std::string& error);

// Reads an export into per-folder totals, measured as the live scan measures, both measures
// kept (platform::KeptTotals::UseMeasure), options.diskUsage's first: "asize" of every name
// that is not a folder, and "dsize" of every folder and of every other name, a file of
// several links (one "ino" on one "dev", with "nlink" above 1 or "hlnkc") counted once in
// every folder that holds a name of it. A folder with "read_error" is
// kUnreadable; one excluded as "othfs" or "kernfs" (a mount point not entered) is
// kOtherFileSystem with nothing in it, whatever the file lists inside. Sizes that add up past
// 2^64 bytes are refused, at the entry where they do. Folders of one name in one folder
// stay apart, in file order. skipDotFolders leaves out folders whose names begin
// with '.', as the live walk does. Folder 0 is the root, named as the file names it; drive
// and rootComponents are left to the caller. totals is replaced only on success.
// A file read so far: bytes of fileBytes, and the folders, files and bytes counted.
struct NcduReadProgress {
    std::uint64_t bytesRead = 0;
    std::uint64_t fileBytes = 0;
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};
struct NcduReadLimits {
    // More folders than this below the top folder fail the read, with a message.
    std::uint64_t folders = ~std::uint64_t(0);
    // Called after each buffer read; false stops the read, which then fails ("Cancelled").
    std::function<bool(const NcduReadProgress&)> progress;
    std::uint64_t fileBytes = 0;  // for progress; ReadNcduExport sets it
    // The largest files by name, as a scan keeps them; without them every folder counts as
    // one whose files are not all known (a reader of totals alone goes faster).
    bool keepFiles = true;
};
// The path that names standard input.
inline constexpr std::string_view kStandardInput = "-";
// A gzip or zstd file is read as the plain file it holds, known by its first bytes. Only a
// regular file is read from a path: a folder, a pipe or a device is refused at once, and
// opening never waits for a pipe's writer; kStandardInput reads standard input to its end,
// whatever it is (a pipe, a file) but a terminal or a folder, fileBytes 0 unless it is a file.
bool ReadNcduExport(const std::string& filePath, const platform::ScanOptions& options,
                    platform::KeptTotals& totals, NcduScanInfo& info, std::string& error,
                    const NcduReadLimits& limits = {});
// A pipe's stream (another program's output) read to its end as it comes, fileBytes 0; the
// progress callback is asked while the stream gives nothing, so that a read can be stopped.
bool ReadNcduExportStream(int fd, const platform::ScanOptions& options,
                          platform::KeptTotals& totals, NcduScanInfo& info, std::string& error,
                          const NcduReadLimits& limits = {});
bool ReadNcduExportText(std::string_view text, const platform::ScanOptions& options,
                        platform::KeptTotals& totals, NcduScanInfo& info, std::string& error);

// ---- Merging

// The start of a scan file named by its path, up to its top folder's entry: info with the
// scanned path, fileBytes its size. Fails as ReadNcduExport does.
bool ReadNcduHeader(const std::string& filePath, NcduScanInfo& info, std::uint64_t& fileBytes,
                    std::string& error);
// ParseNcduExport of a file named by its path, opened as ReadNcduExport opens one; filled is
// told the bytes taken from it after each buffer, and false from it stops the parse
// ("Cancelled").
bool ParseNcduExportFile(const std::string& filePath, NcduSink& sink, NcduScanInfo& info,
                         std::string& error, const std::function<bool(std::uint64_t)>& filled = {});

// Bytes read of all the parts so far, and the parts' sizes; false stops the merge.
using NcduMergeProgress = std::function<bool(std::uint64_t bytesRead, std::uint64_t fileBytes)>;

// One tree of several scan files (parts), each part's top folder at its own path below the
// parts' deepest common folder, which is the merged tree's top folder; the folders on the way
// down to a part that no part holds are given with no size of their own and the device of the
// first part below them. The parts go to the sink one after another in the order of their
// paths, so that what lies in one folder comes together; memory is that of one part's read.
class NcduMerge {
public:
    NcduMerge();
    ~NcduMerge();
    NcduMerge(const NcduMerge&) = delete;
    NcduMerge& operator=(const NcduMerge&) = delete;

    // Reads the start of each part. Refused, naming the files: a part that is no scan file,
    // whose path is not absolute, standard input, two parts of one folder.
    bool Plan(const std::vector<std::string>& filePaths, std::string& error);
    // The merged scan: the common folder's path, the oldest of the parts' times.
    const NcduScanInfo& Info() const;
    // Hands the merged tree to sink. A part whose folder holds another part's may hold files
    // only (the loose files of a folder scanned in parts): one that holds a folder too is
    // refused when its first folder is read, as is a part that fails to read.
    bool Run(NcduSink& sink, std::string& error, const NcduMergeProgress& progress = {});

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The merge, as ReadNcduExport reads one file (a single path is just that read).
bool ReadNcduExports(const std::vector<std::string>& filePaths,
                     const platform::ScanOptions& options, platform::KeptTotals& totals,
                     NcduScanInfo& info, std::string& error, const NcduReadLimits& limits = {});

// Writes what a sink is given as a scan file, all or nothing as WriteNcduExport writes one
// ("-": standard output, ".gz" or ".zst": compressed). A folder's or a file's device is written
// where it differs from its folder's. Each call's error ends the output; Finish says it.
class NcduRecordWriter final : public NcduSink {
public:
    NcduRecordWriter();
    ~NcduRecordWriter();
    NcduRecordWriter(const NcduRecordWriter&) = delete;
    NcduRecordWriter& operator=(const NcduRecordWriter&) = delete;

    // The header with the time of the scan (seconds since the epoch).
    bool Open(const std::string& filePath, std::int64_t timestamp, std::string& error,
              SpecialTarget special = SpecialTarget::Refuse);
    void BeginFolder(const NcduEntry& folder) override;
    void EndFolder() override;
    void Entry(const NcduEntry& entry) override;
    bool KeepsOtherFields() const override { return true; }
    bool Finish(std::string& error);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The scan files merged (NcduMerge) and written to filePath as NcduRecordWriter writes: the
// header's time is the oldest part's. All or nothing, but for a stream; error names the file
// at fault.
bool WriteNcduMerge(const std::string& filePath, const std::vector<std::string>& parts,
                    std::string& error, const NcduMergeProgress& progress = {},
                    SpecialTarget special = SpecialTarget::Refuse);

}  // namespace formats
