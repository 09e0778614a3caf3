/*
 * Builds sparse trees on disk from three numbers and records them in a stamp. EnsureTree reuses a
 * tree whose stamp matches; otherwise it puts down a marker, clears the old tree, lets MakePlan
 * work out the layout in memory, has Generate create it, writes the stamp and removes the marker,
 * in that order. MakePlan and MakeFiles both call FileSize with the same folder and file numbers,
 * so the recorded byte total needs no look at the disk. A change to the draws, the word tables or
 * the plan leaves existing stamps valid unless kStampVersion changes too.
 */
#include "TreeGen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

namespace bench {
namespace {

// ReadStamp rejects a stamp of another version. EnsureTree then no longer counts the folder as its
// own unless a marker is there, so it refuses the folder instead of rebuilding the tree.
constexpr int kStampVersion = 1;
constexpr const char* kStampTag = "tallymap-bench-tree";
constexpr const char* kMarkerName = "generating";
constexpr int kDepthCap = 20;
// Above 1, parents are drawn more often among the early, shallow folders.
constexpr double kShallowBias = 2.0;
constexpr long kMaxLooseFiles = 12;

// splitmix64: every name and size is a pure function of (seed, stream, index), so the
// tree does not depend on the order the creating threads run in.
std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t Draw(std::uint64_t seed, std::uint64_t stream, std::uint64_t a, std::uint64_t b = 0)
{
    // The stream sits in the top byte of the first round, so a file's name and its size get
    // unrelated draws from the same folder and file numbers.
    return Mix(Mix(Mix(seed ^ (stream << 56)) ^ a) ^ (b * 0xD6E8FEB86659FD93ull));
}

// Uniform in (0, 1].
double Unit(std::uint64_t r) { return double((r >> 11) + 1) * (1.0 / 9007199254740992.0); }

// The values go into the hash: a new stream belongs at the end, because renumbering these would
// change the trees that a seed gives.
enum Stream : std::uint64_t { kParent = 1, kShape, kFolderName, kWeight, kFileName, kFileSize };

const char* const kFolderWords[] = {
    "src",          "docs",    "Photos", "music",   "build",     "cache",     "Projects",
    "lib",          "include", "assets", "data",    "backup",    "Downloads", "tmp",
    "logs",         "config",  "images", "video",   "notes",     "archive",   "node_modules",
    "test",         "share",   "bin",    "Reports", "MUSIC",     "SHARED",    "Shared Files",
    "My Documents", "mail",    "Thumbs", "release", "old stuff", "2019",      "Invoices",
};
const char* const kFileWords[] = {
    "report", "img",    "track", "main", "index", "notes",  "data",   "part",  "chunk", "backup",
    "log",    "README", "IMG",   "DSC",  "page",  "module", "object", "thumb", "entry", "Setup",
};
const char* const kExtensions[] = {
    ".txt", ".jpg",  ".mp3", ".cpp", ".h",      ".o",   ".log", ".dat",  ".pdf",
    ".png", ".json", ".zip", "",     ".tar.gz", ".mkv", ".so",  ".html", ".DLL",
};

template <typename T, std::size_t N>
constexpr std::size_t CountOf(T (&)[N])
{
    return N;
}

std::string FolderName(std::uint64_t seed, long i)
{
    // The folder's number goes into the name, so two siblings that draw the same word still
    // differ. The low bits pick the word and the high half picks the separator, a space for about
    // one folder in three.
    const std::uint64_t r = Draw(seed, kFolderName, std::uint64_t(i));
    std::string name = kFolderWords[r % CountOf(kFolderWords)];
    name += (r >> 32) % 3 == 0 ? " " : "_";
    name += std::to_string(i);
    return name;
}

// Writes the file's name into buf (NUL-terminated); names are unique within a folder.
void FileName(std::uint64_t seed, long folder, long j, char* buf, std::size_t size)
{
    // The top folder is -1, so adding one gives it draw 0 and keeps it apart from folder 0, which
    // gets draw 1. FileSize numbers folders the same way.
    const std::uint64_t r = Draw(seed, kFileName, std::uint64_t(folder + 1), std::uint64_t(j));
    std::snprintf(buf, size, "%s_%ld%s", kFileWords[r % CountOf(kFileWords)], j,
                  kExtensions[(r >> 20) % CountOf(kExtensions)]);
}

// Mostly small files, spread evenly over magnitudes up to 16 MiB, some empty, one in a
// thousand up to 8 GiB.
std::uint64_t FileSize(std::uint64_t seed, long folder, long j)
{
    const std::uint64_t r = Draw(seed, kFileSize, std::uint64_t(folder + 1), std::uint64_t(j));
    const double u = Unit(Mix(r));
    if (r % 100 < 3)
        return 0;
    // A remainder of 999 is 99 modulo 100, so it never meets the empty case above. The exponent
    // runs from 24 to 33, and 2^33 bytes is 8 GiB.
    if (r % 1000 == 999)
        return std::uint64_t(std::exp2(24.0 + 9.0 * u));
    // The exponent is even over 0 to 24: u = 0.5 gives 2^12 = 4096 bytes, so about half of these
    // files are 4 KiB or less. As u is above 0, the result is at least 1 byte.
    return std::uint64_t(std::exp2(24.0 * u));
}

// The layout before anything touches the disk. The vectors run in parallel by folder number, and a
// parent has a lower number than its children, which path building and the mkdir loop in Generate
// rely on.
struct Plan {
    std::vector<long> parent;  // -1: the top folder
    std::vector<int> depth;
    std::vector<long> fileCount;    // per folder; the top folder's loose files are separate
    std::vector<std::string> path;  // below the tree folder, "/"-joined
    long looseFiles = 0;
};

Plan MakePlan(const TreeSpec& shape, TreeInfo& info)
{
    Plan plan;
    const long m = shape.folders;
    plan.parent.resize(std::size_t(m));
    plan.depth.resize(std::size_t(m));
    plan.path.resize(std::size_t(m));

    // A drive root has a handful to a few dozen sub-folders.
    const long top = std::min(m, std::clamp(long(std::sqrt(double(m)) / 10.0), 4L, 64L));
    std::vector<long> children(std::size_t(m), 0);
    long rootChildren = 0;
    for (long i = 0; i < m; ++i) {
        long p = -1;
        // The first folders go straight below the top: 50,000 folders give sqrt 223.6 / 10, so 22
        // of them. From here on i is at least 4, so an earlier folder exists to draw.
        if (i >= top) {
            // The top four bits pick the branch, 5 values of 16 for the recent one, which goes
            // back 1 to 8 folders. In the other, squaring the draw puts about half the parents in
            // the first quarter of the earlier folders.
            const std::uint64_t r = Draw(shape.seed, kParent, std::uint64_t(i));
            // Near half the folders hang below a recent one (deep chains), the rest below
            // any earlier folder (bushy, shallow): a mix of depths and fan-outs.
            if ((r >> 60) < 5)
                p = std::max(0L, i - 1 - long((r >> 8) % 8));
            else
                p = std::min(i - 1, long(double(i) * std::pow(Unit(Mix(r)), kShallowBias)));
            // Climbs to a parent at level 19 at the deepest. It stops before -1, because folders
            // at level 1 are under the cap.
            while (plan.depth[std::size_t(p)] >= kDepthCap)
                p = plan.parent[std::size_t(p)];
        }
        plan.parent[std::size_t(i)] = p;
        const std::string name = FolderName(shape.seed, i);
        if (p < 0) {
            plan.depth[std::size_t(i)] = 1;
            plan.path[std::size_t(i)] = name;
            ++rootChildren;
        } else {
            plan.depth[std::size_t(i)] = plan.depth[std::size_t(p)] + 1;
            plan.path[std::size_t(i)] = plan.path[std::size_t(p)] + "/" + name;
            ++children[std::size_t(p)];
        }
    }

    // Files per folder: heavy-tailed weights, most folders hold a few files, some thousands.
    plan.looseFiles = m == 0 ? shape.files : std::min(shape.files, kMaxLooseFiles);
    const long spread = shape.files - plan.looseFiles;
    std::vector<double> weight(static_cast<std::size_t>(m));
    double total = 0.0;
    for (long i = 0; i < m; ++i) {
        // Unit never gives 0, so the power is finite and a weight is at least 1: a draw of 0.001
        // weighs about 126.
        weight[std::size_t(i)] =
            std::pow(1.0 / Unit(Draw(shape.seed, kWeight, std::uint64_t(i))), 0.7);
        total += weight[std::size_t(i)];
    }
    plan.fileCount.resize(std::size_t(m));
    double cum = 0.0;
    long given = 0;
    for (long i = 0; i < m; ++i) {
        cum += weight[std::size_t(i)];
        // Counts are differences of a rounded-down running total, so fractions carry over instead
        // of being lost. Ten files over three equal weights give totals 3, 6 and 10, hence 3, 3
        // and 4; the last folder closes the sum exactly.
        const long upTo =
            i + 1 == m ? spread : std::min(spread, long(double(spread) * (cum / total)));
        plan.fileCount[std::size_t(i)] = upTo - given;
        given = upTo;
    }

    info = TreeInfo{};
    info.shape = shape;
    info.topFolders = rootChildren;
    info.looseFiles = plan.looseFiles;
    for (long j = 0; j < plan.looseFiles; ++j)
        info.bytes += FileSize(shape.seed, -1, j);
    double depthSum = 0.0;
    for (long i = 0; i < m; ++i) {
        info.maxDepth = std::max(info.maxDepth, plan.depth[std::size_t(i)]);
        depthSum += plan.depth[std::size_t(i)];
        info.maxFanOut = std::max(info.maxFanOut, children[std::size_t(i)]);
        info.maxFilesInFolder = std::max(info.maxFilesInFolder, plan.fileCount[std::size_t(i)]);
        for (long j = 0; j < plan.fileCount[std::size_t(i)]; ++j)
            info.bytes += FileSize(shape.seed, i, j);
    }
    info.maxFanOut = std::max(info.maxFanOut, rootChildren);
    info.maxFilesInFolder = std::max(info.maxFilesInFolder, plan.looseFiles);
    info.meanDepth = m > 0 ? depthSum / double(m) : 0.0;
    return plan;
}

std::string ErrnoText(const std::string& what, const std::string& path, int err)
{
    return what + " " + path + ": " + std::strerror(err);
}

// Owns one descriptor and closes it on leaving scope, including the early returns. Copying is off
// because two owners would close the same number twice; a negative value stands for a failed open
// and is not closed.
class FdGuard {
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Creates one folder's files; folder -1 is the top folder.
bool MakeFiles(const std::string& dir, std::uint64_t seed, long folder, long count,
               std::string& error)
{
    FdGuard dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() < 0) {
        error = ErrnoText("cannot open", dir, errno);
        return false;
    }
    char name[128];
    for (long j = 0; j < count; ++j) {
        FileName(seed, folder, j, name, sizeof name);
        // O_EXCL turns a name that already exists into an error, so a file left from elsewhere
        // cannot slip into the tree with a wrong size.
        FdGuard fd(
            ::openat(dfd.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() < 0) {
            error = ErrnoText("cannot create", dir + "/" + name, errno);
            return false;
        }
        const std::uint64_t size = FileSize(seed, folder, j);
        if (size > 0 && ::ftruncate(fd.get(), off_t(size)) != 0) {
            error = ErrnoText("cannot size", dir + "/" + name, errno);
            return false;
        }
    }
    return true;
}

// Needs treeDir absent and its parent present, as mkdir fails otherwise. A failure leaves what was
// made so far; the marker lets EnsureTree clear it on the next run.
bool Generate(const std::string& treeDir, const TreeSpec& shape, const Plan& plan,
              std::string& error)
{
    if (::mkdir(treeDir.c_str(), 0755) != 0) {
        error = ErrnoText("cannot create", treeDir, errno);
        return false;
    }
    for (std::size_t i = 0; i < plan.path.size(); ++i) {
        const std::string dir = treeDir + "/" + plan.path[i];
        if (::mkdir(dir.c_str(), 0755) != 0) {
            error = ErrnoText("cannot create", dir, errno);
            return false;
        }
    }

    // Folders are independent once they exist; creating inodes is the cost, so share it out.
    const long jobs = long(plan.path.size()) + 1;
    std::atomic<long> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    auto work = [&] {
        std::string err;
        // The shared counter hands out each job once. After a failure the other workers finish the
        // folder they are in and take no more.
        for (long k = next++; k < jobs && !failed; k = next++) {
            const long folder = k == 0 ? -1 : k - 1;
            const std::string dir =
                folder < 0 ? treeDir : treeDir + "/" + plan.path[std::size_t(folder)];
            const long count = folder < 0 ? plan.looseFiles : plan.fileCount[std::size_t(folder)];
            if (!MakeFiles(dir, shape.seed, folder, count, err)) {
                std::lock_guard<std::mutex> lock(errorLock);
                if (!failed.exchange(true))
                    error = err;
                return;
            }
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // Declared after the counter, the flag and the lock, so the threads are joined before what
    // they refer to goes away.
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work);
    pool.clear();  // joins
    return !failed;
}

std::string ParamsText(const TreeSpec& shape)
{
    std::ostringstream out;
    out << kStampTag << " " << kStampVersion << "\n"
        << "files " << shape.files << "\n"
        << "folders " << shape.folders << "\n"
        << "seed " << shape.seed << "\n";
    return out.str();
}

// Written as key and value pairs for ReadStamp, which rejects a key it does not know, so a new
// line here needs a case there. The mean depth is rounded to six digits and can differ slightly
// once read back.
std::string StampText(const TreeInfo& info)
{
    std::ostringstream out;
    out << ParamsText(info.shape) << "bytes " << info.bytes << "\n"
        << "top-folders " << info.topFolders << "\n"
        << "loose-files " << info.looseFiles << "\n"
        << "max-depth " << info.maxDepth << "\n"
        << "mean-depth " << info.meanDepth << "\n"
        << "max-fan-out " << info.maxFanOut << "\n"
        << "max-files-in-folder " << info.maxFilesInFolder << "\n";
    return out.str();
}

bool WriteFile(const std::string& path, const std::string& text, std::string& error)
{
    // Written aside and renamed, so path holds either its old content or the whole new text. The
    // explicit close comes before the check so that a failed flush is seen.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            error = "cannot write " + tmp;
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = ErrnoText("cannot rename to", path, errno);
        return false;
    }
    return true;
}

}  // namespace

std::string TreeFolder(const std::string& dataDir, const TreeSpec& shape)
{
    return dataDir + "/f" + std::to_string(shape.files) + "-d" + std::to_string(shape.folders) +
           (shape.seed == 1 ? "" : "-s" + std::to_string(shape.seed));
}

std::string TreePath(const std::string& outDir) { return outDir + "/tree"; }

std::string StampPath(const std::string& outDir) { return outDir + "/stamp"; }

bool ReadStamp(const std::string& stampPath, TreeInfo& info)
{
    std::ifstream in(stampPath);
    std::string tag;
    int version = 0;
    if (!(in >> tag >> version) || tag != kStampTag || version != kStampVersion)
        return false;
    // Filled apart from info, which stays as it was when the stamp is refused.
    TreeInfo read;
    std::string key;
    int seen = 0;
    while (in >> key) {
        if (key == "files" && in >> read.shape.files)
            ++seen;
        else if (key == "folders" && in >> read.shape.folders)
            ++seen;
        else if (key == "seed" && in >> read.shape.seed)
            ++seen;
        else if (key == "bytes" && in >> read.bytes)
            ++seen;
        else if (key == "top-folders")
            in >> read.topFolders;
        else if (key == "loose-files")
            in >> read.looseFiles;
        else if (key == "max-depth")
            in >> read.maxDepth;
        else if (key == "mean-depth")
            in >> read.meanDepth;
        else if (key == "max-fan-out")
            in >> read.maxFanOut;
        else if (key == "max-files-in-folder")
            in >> read.maxFilesInFolder;
        else
            return false;
        if (!in)
            return false;
    }
    if (seen != 4)
        return false;
    info = read;
    return true;
}

bool EnsureTree(const std::string& outDir, const TreeSpec& shape, TreeInfo& info,
                std::string& error, std::ostream& log)
{
    namespace fs = std::filesystem;
    if (shape.files < 0 || shape.folders < 0) {
        error = "file and folder counts must not be negative";
        return false;
    }
    const std::string treeDir = TreePath(outDir);
    const std::string stamp = StampPath(outDir);
    const std::string marker = outDir + "/" + kMarkerName;
    std::error_code ec;

    TreeInfo stamped;
    const bool haveStamp = ReadStamp(stamp, stamped);
    // A marker beside a matching stamp means that the last step of a run did not happen, so the
    // tree is made again.
    if (haveStamp && stamped.shape.files == shape.files && stamped.shape.folders == shape.folders &&
        stamped.shape.seed == shape.seed && fs::is_directory(treeDir, ec) &&
        !fs::exists(marker, ec)) {
        info = stamped;
        log << "tree " << treeDir << " is up to date (" << shape.files << " files in "
            << shape.folders << " folders)\n";
        return true;
    }

    if (fs::exists(outDir, ec)) {
        if (!fs::is_directory(outDir, ec)) {
            error = outDir + " exists and is not a folder";
            return false;
        }
        const bool ours = haveStamp || fs::exists(marker, ec);
        if (!ours && !fs::is_empty(outDir, ec)) {
            error = outDir + " is not empty and holds no benchmark stamp; choose another folder";
            return false;
        }
    } else if (!fs::create_directories(outDir, ec)) {
        error = "cannot create " + outDir + ": " + ec.message();
        return false;
    }

    // The marker says "ours, incomplete" until the stamp is written, so an interrupted run
    // is cleaned up next time instead of being taken for a finished tree.
    if (!WriteFile(marker, ParamsText(shape), error))
        return false;
    // Goes after the marker is written: the other way round, a stop in between would leave a tree
    // with neither file, which the next run would refuse to touch.
    fs::remove(stamp, ec);
    if (fs::exists(treeDir, ec)) {
        log << "removing the old tree " << treeDir << "\n";
        fs::remove_all(treeDir, ec);
        if (ec) {
            error = "cannot remove " + treeDir + ": " + ec.message();
            return false;
        }
    }

    log << "generating " << shape.files << " files in " << shape.folders << " folders into "
        << treeDir << "\n"
        << std::flush;
    const auto start = std::chrono::steady_clock::now();
    const Plan plan = MakePlan(shape, info);
    if (!Generate(treeDir, shape, plan, error))
        return false;
    if (!WriteFile(stamp, StampText(info), error))
        return false;
    // A marker that cannot be removed makes the next run build the tree again.
    fs::remove(marker, ec);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    log << "generated in " << seconds << " s\n";
    return true;
}

bool ParseCount(const char* text, long& value)
{
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, hence the reset. The
    // test on end refuses empty text and trailing characters such as 12k; value is untouched on
    // failure.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0)
        return false;
    value = v;
    return true;
}

}  // namespace bench
