// Writing the export: the scan's own walkers read the tree, and the scan file of formats
// puts each folder's record together and sends them out in tree order.
#include "document/ExportWalk.h"

#include "fs/FileSystem.h"
#include "scan/ScanEngine.h"
#include "sys/DirReader.h"
#include "sys/UniqueFd.h"
#include "sys/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace {

std::string ErrorText(int error) { return std::generic_category().message(error); }

// Never asked for: the export's progress goes by the folders written.
class NoProgress final : public platform::FolderVisitor {
public:
    bool FolderSummed(const platform::ProgressText&) override { return true; }
    bool CanTakeProgress() override { return false; }
};

// Where an export's records wait for their turn: beside the file, on its file system, which
// must hold them anyway; a stream's (standard output, a pipe) in TMPDIR or /var/tmp, which is
// on disk where /tmp may be in memory.
std::string SpillFolder(const std::string& filePath, bool streams)
{
    if (streams) {
        const char* tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/var/tmp";
    }
    std::string folder, name;
    platform::SplitPath(filePath, folder, name);
    return folder;
}

}  // namespace

bool WriteNcduExport(const std::string& filePath, const std::string& root,
                     const platform::ScanOptions& options, std::string& error,
                     const formats::NcduProgressFn& progress, formats::NcduExportCounts* counts,
                     std::size_t outputBudget, bool ownFilesOnly)
{
    error.clear();
    platform::UniqueFd rootFd(
        ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!rootFd || ::fstat(rootFd.get(), &st) != 0) {
        error = root + ": " + ErrorText(errno);
        return false;
    }
    // The walk's own counts go with each folder written, ahead of the file as they are.
    platform::ScanEngine engine;
    const formats::NcduProgressFn counted =
        progress
            ? formats::NcduProgressFn([&engine, &progress](const formats::NcduExportProgress& p) {
                  const platform::ScanEngine::Counts walked = engine.LiveCounts();
                  formats::NcduExportProgress with = p;
                  with.walkedItems = walked.folders + walked.files;
                  with.walkedBytes = walked.bytes;
                  return progress(with);
              })
            : formats::NcduProgressFn();
    formats::NcduScanFile file;
    if (!file.Open(filePath, root, error, counted, outputBudget, {},
                   formats::SpecialTarget::Stream))
        return false;

    // The root's sub-folders as listed, from a descriptor of their own: the walk reads the
    // root's files from the start of rootFd.
    platform::ScanRequest request;
    request.branch = root;
    request.options = options;
    // it counts as empty, as in the scan
    if (!ownFilesOnly && !platform::IsPseudoFileSystem(rootFd.get())) {
        platform::UniqueFd listing(
            platform::OpenFolderAt(rootFd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!listing) {
            // The root opened, so only a want of descriptors or memory: not an empty root.
            error = root + ": " + ErrorText(errno);
            return false;
        }
        std::vector<char> buffer(platform::kDirBufferSize);
        platform::DirReader reader(listing.get(), buffer);
        const char* name = nullptr;
        unsigned char type = 0;
        while (reader.Next(name, type))
            if (platform::IsDirectoryEntry(listing.get(), name, type) &&
                platform::TakesFolder(name, options.skipDotFolders))
                request.entries.emplace_back(name);
    }
    // Records far ahead of the writer wait on disk beside the file (for standard output,
    // or a folder that allows no new file, in the temporary folder), not in memory.
    if (!file.Order().SpillTo(SpillFolder(filePath, file.Streams())) && !file.Streams())
        file.Order().SpillTo(SpillFolder(filePath, true));
    request.branchFd = rootFd.release();
    request.order = &file.Order();
    // No more descriptors at any number of walkers than one walk of its own would hold.
    request.openFolders = platform::FolderWalker::kMaxOpenFolders;
    engine.Prepare();
    NoProgress none;
    const platform::ScanResult result = engine.Run(request, none);
    const bool ok = file.Finish(result, error);
    if (counts) {
        *counts = file.Counts();
        // The walk names them in the program's form below the root: the native form here.
        for (const std::string& path : result.unreadablePaths) {
            if (counts->unreadablePaths.size() >= formats::kUnreadablePathsKept)
                break;
            std::string native = path;
            if (native.compare(0, root.size(), root) == 0)
                std::replace(native.begin() + std::ptrdiff_t(root.size()), native.end(), '\\', '/');
            counts->unreadablePaths.push_back(std::move(native));
        }
    }
    return ok;
}
