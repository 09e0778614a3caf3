/*
 * Sets up and inspects the surroundings the tests run in: temporary folders, settings, pinned
 * drives, lowered privileges and limits, and recorded scans. UseEmptyProfile redirects the
 * settings to a folder kept for the whole run, and has to come before SetProfile and PinDrive,
 * which write there. Scan then sets a branch on the document, starts it through a ScanRecorder and
 * waits for the end, while the recorder counts posts and signals; the recorder refers to the
 * document and must go first. ReferenceSum, FolderBytes and OwnFileBytes work out sizes from the
 * disk by plain means, for comparison with a scan. Changes to the whole process are undone in
 * destructors or confined to a forked child where the caller arranges it.
 */
#include "Fixture.h"

#include "fs/Drives.h"
#include "settings/Profile.h"
#include "sys/UniqueFd.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fixture {

TempDir::TempDir()
{
    // A TMPDIR that is set but empty counts as unset. Otherwise the folder would be made directly
    // under the root.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tallymap-XXXXXX";
    // mkdtemp writes the chosen letters over the X's in place, so the path is stored only
    // afterwards. If it fails, the throw also means that the destructor, and with it RemoveTree,
    // does not run.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() { RemoveTree(m_path); }

void MakeDirs(const std::string& path)
{
    // Makes each prefix in turn: for /a/b first /a, then /a/b. Starting at 1 skips the empty
    // prefix before the leading slash. Results are ignored because a prefix that already exists is
    // normal.
    for (std::size_t pos = 1; pos <= path.size(); ++pos)
        if (pos == path.size() || path[pos] == '/')
            ::mkdir(path.substr(0, pos).c_str(), 0755);
}

void MakeFile(const std::string& path, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    // The size is set without writing data, which leaves a sparse file, so even a huge one costs
    // almost no disk space or time.
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0) << path;
    ::close(fd);
}

void RemoveTree(const std::string& path)
{
    // rm copes with trees deeper than any path; permissions a test took away come back first.
    const std::string quoted = "'" + path + "'";
    const int rc =
        std::system(("chmod -R u+rwx " + quoted + " 2>/dev/null; rm -rf " + quoted).c_str());
    (void)rc;
}

std::optional<std::string> AsNobody(const std::function<std::string()>& body)
{
    // As root the body runs in a forked child, because setuid from root gives up the real and
    // saved ids too and there is no way back. Its text returns through a pipe. No result means the
    // switch or the child failed, which differs from an empty text.
    if (::geteuid() != 0)
        return body();  // already an ordinary user
    const passwd* nobody = ::getpwnam("nobody");
    int fds[2];
    if (!nobody || ::pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The order is fixed: groups, then group id, then user id. Once the user id has changed,
        // the process may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
            ::setuid(nobody->pw_uid) != 0)
            ::_exit(2);
        const std::string out = body();
        const bool sent = ::write(fds[1], out.data(), out.size()) == ssize_t(out.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[256];
    // The loop ends when the last write end is closed, hence the close of the parent's own copy
    // above. Reading comes before waiting, since a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

std::string Figures(const CScanResults& r)
{
    // One line for comparing whole scans, such as "Big=9000 ..Files=4000 | total 13000 | files 2".
    // The order of the entries is part of it.
    std::ostringstream out;
    for (const CEntry& entry : r.m_listEntries)
        out << entry.strName << '=' << entry.dBytes << ' ';
    out << "| total " << r.m_dBranchBytes << " | files " << r.m_nFileCount;
    return out.str();
}

std::string ReadBytes(const std::string& path)
{
    // Plain reads: a /proc file of a process that ends while it is read fails with ESRCH,
    // which a file stream throws from inside its iterator.
    std::string bytes;
    // A file that can't be opened reads as empty, so a caller can't tell it from an empty one by
    // the result alone.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n > 0)
            bytes.append(chunk, std::size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The flush forces buffered bytes out, so a failed write shows here. A failed open shows too,
    // since the stream stays in its failed state.
    ASSERT_TRUE(out.flush()) << path;
}

namespace {

// Calls visit(name, lstat result) for each entry of a folder, as readdir lists them.
template <typename Visit>
void ForEachEntry(const std::string& native, Visit visit)
{
    DIR* dir = ::opendir(native.c_str());
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        struct stat st;
        // lstat reports a link as itself, so a link to a folder is not taken for a folder and
        // walked into. An entry that vanishes between the listing and this call is skipped.
        if (name != "." && name != ".." && ::lstat((native + "/" + name).c_str(), &st) == 0)
            visit(name, st);
    }
    ::closedir(dir);
}

}  // namespace

void ReferenceSum(const std::string& native, const std::string& label, ReferenceScan& out,
                  bool skipDotFolders)
{
    // The plain recursion with two listings: the folder's files, its publication, then its
    // sub-folders from the last listed to the first.
    ForEachEntry(native, [&](const std::string&, const struct stat& st) {
        // Whatever is not a folder counts as a file, links included, with their own length. Files
        // whose names begin with a dot count even when such folders are skipped.
        if (!S_ISDIR(st.st_mode)) {
            out.bytes += double(std::uint64_t(st.st_size));
            ++out.files;
        }
    });
    out.progress.push_back(label);
    std::vector<std::string> subFolders;
    ForEachEntry(native, [&](const std::string& name, const struct stat& st) {
        if (S_ISDIR(st.st_mode) && !(skipDotFolders && name[0] == '.'))
            subFolders.push_back(name);
    });
    // Recursion starts only after the listing is closed, so deep trees don't pile up open folders.
    // If readdir lists a and then b, the labels published are the folder itself, then b with all
    // below it, then a.
    for (auto it = subFolders.rbegin(); it != subFolders.rend(); ++it)
        ReferenceSum(native + "/" + *it, label + "\\" + *it, out, skipDotFolders);
}

ActingAsNobody::ActingAsNobody()
{
    // Without root there is nothing to give up, so the object is fine but not dropped, and the
    // destructor leaves the ids alone.
    if (::geteuid() != 0) {
        m_ok = true;
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    // Only the effective ids change; the real ones stay root's, which lets the destructor return.
    // The group goes first because it can't be changed once the user is nobody, and it is put back
    // if the user change fails.
    if (!nobody || ::setegid(nobody->pw_gid) != 0)
        return;
    if (::seteuid(nobody->pw_uid) != 0) {
        (void)::setegid(0);
        return;
    }
    m_ok = m_dropped = true;
}

ActingAsNobody::~ActingAsNobody()
{
    // The reverse order: the user id must be root's again before the group may be changed.
    if (m_dropped && (::seteuid(0) != 0 || ::setegid(0) != 0))
        std::abort();  // running on as nobody would fail every later test in strange ways
}

namespace {

std::optional<std::string> Variable(const char* name)
{
    // The value is copied because a later setenv may invalidate the pointer. An unset variable and
    // an empty one stay distinct, so PutBack can remove the first and restore the second.
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void PutBack(const char* name, const std::optional<std::string>& value)
{
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

}  // namespace

SavedHome::SavedHome() : m_home(Variable("HOME")), m_dataHome(Variable("XDG_DATA_HOME")) {}

SavedHome::~SavedHome()
{
    PutBack("HOME", m_home);
    PutBack("XDG_DATA_HOME", m_dataHome);
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    struct rlimit saved {};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return;
    m_savedCur = saved.rlim_cur;
    m_savedMax = saved.rlim_max;
    // With the signal ignored, a write past the limit fails with EFBIG and doesn't end the
    // process.
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = bytes;
    m_ok = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (!m_oldHandler && !m_ok)
        return;
    // The hard limit was never lowered, so raising the soft one again needs no privilege.
    const struct rlimit saved = {rlim_t(m_savedCur), rlim_t(m_savedMax)};
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, m_oldHandler);
}

void UseEmptyProfile()
{
    // Made on the first call and removed when the program exits. The two variables below are
    // static as well, so each is set once and not before every test.
    static const TempDir profileDir;  // lives for the whole test run
    // Qt's own settings (the file dialog's) go there too, away from the user's.
    static const bool envSet = ::setenv("XDG_CONFIG_HOME", profileDir.path().c_str(), 1) == 0;
    (void)envSet;
    // A test that turns RememberScans on keeps its scan files there too, never in the user's.
    static const bool stateSet = ::setenv("XDG_STATE_HOME", profileDir.path().c_str(), 1) == 0;
    (void)stateSet;
    platform::SetProfileConfigHome(profileDir.path());
    ::unlink(platform::ProfileFilePath().c_str());
    // Comes after the old profile file is deleted, so that drives pinned by an earlier test are
    // read afresh and not carried over.
    platform::ReloadDrives();
}

TmpfsMount::TmpfsMount(std::string folder) : m_folder(std::move(folder))
{
    // Nothing is thrown when the mount can't be made. The reason is kept as text, and the caller
    // can look at the state and decide.
    if (::geteuid() != 0) {
        m_why = "mounting a tmpfs needs root";
        return;
    }
    if (::mount("tallymap-test", m_folder.c_str(), "tmpfs", 0, "size=4m") != 0) {
        m_why = "mount(2) of a tmpfs at " + m_folder + " failed: " + std::strerror(errno);
        return;
    }
    m_bMounted = true;
}

bool TmpfsMount::Unmount()
{
    if (!m_bMounted)
        return false;
    // Cleared before the attempt, so a second call returns false and does not unmount whatever
    // else may lie at that folder. MNT_DETACH lets the unmount go through while files there are
    // still open.
    m_bMounted = false;
    return ::umount2(m_folder.c_str(), MNT_DETACH) == 0;
}

void SetProfile(const std::string& section, const std::string& key, const std::string& value)
{
    ASSERT_TRUE(platform::WriteProfileString(section, key, value)) << section << "/" << key;
}

void PinDrive(char letter, const std::string& folder, const std::string& type)
{
    // For M the keys are M for the folder and M_type for the type, the latter only if one is
    // given. The drives are reloaded after both are written.
    SetProfile("Drives", std::string(1, letter), folder);
    if (!type.empty())
        SetProfile("Drives", std::string(1, letter) + "_type", type);
    platform::ReloadDrives();
}

std::vector<std::string> Names(const CScanResults& results)
{
    std::vector<std::string> names;
    for (const CEntry& entry : results.m_listEntries)
        names.push_back(entry.strName);
    return names;
}

std::vector<double> Sizes(const CScanResults& results)
{
    std::vector<double> sizes;
    for (const CEntry& entry : results.m_listEntries)
        sizes.push_back(entry.dBytes);
    return sizes;
}

const CEntry* EntryNamed(const CScanResults& results, std::string_view name)
{
    // The first entry of that name wins. The pointer leads into the caller's results and holds
    // only while their list is unchanged; null means there is no such entry.
    for (const CEntry& entry : results.m_listEntries)
        if (entry.strName == name)
            return &entry;
    return nullptr;
}

ScanRecorder::ScanRecorder(CTallymapDoc& doc) : m_doc(doc)
{
    // Whichever of the document's jobs walks or reads.
    for (CScanJob* pJob : JobsOf(doc)) {
        CScanJob& job = *pJob;
        // Called for each stage a job hands over. It counts finished and progress posts apart, and
        // notes each progress post made while the acknowledgement was still set.
        job.SetBeforeHandOverForTest([this, &job](CScanJob::Stage stage) {
            if (stage == CScanJob::Stage::Progress && job.ProgressAck() != 0)
                ++ackSeenSetAtPost;
            ++(stage == CScanJob::Stage::Done ? donePosts : progressPosts);
        });
        QObject::connect(&job, &CScanJob::progress, &job, [this](const std::string& text) {
            progressTexts.push_back(text);
            if (m_onProgress)
                m_onProgress();
        });
    }
    QObject::connect(&doc, &CTallymapDoc::scanFinished, &doc, [this] { ++finishes; });
}

ScanRecorder::~ScanRecorder()
{
    // The connections made above outlive this object otherwise.
    for (CScanJob* job : JobsOf(m_doc)) {
        // The hook and the connected functions hold a pointer to this recorder. A job that went on
        // after the recorder was gone would call into freed memory.
        job->SetBeforeHandOverForTest(nullptr);
        QObject::disconnect(job, &CScanJob::progress, job, nullptr);
    }
    QObject::disconnect(&m_doc, &CTallymapDoc::scanFinished, &m_doc, nullptr);
}

CTallymapDoc::Showing ScanRecorder::Record(const CTallymapDoc::Showing& showing)
{
    // Only a refusal that carries a text is kept as a message. The showing is handed back
    // unchanged, so callers can go on testing it.
    if (showing.how == CTallymapDoc::Showing::How::Refused && !showing.error.text.empty())
        messages.push_back(showing.error.text);
    return showing;
}

CTallymapDoc::Showing ScanRecorder::Rescan() { return Record(m_doc.Rescan()); }

CTallymapDoc::Showing ScanRecorder::ShowBranch() { return Record(m_doc.ShowBranch()); }

void ScanRecorder::Pump(const std::function<void()>& onProgress)
{
    // The callback is set for this wait alone. It may refer to the caller's locals, so it is
    // cleared before returning.
    m_onProgress = onProgress;
    WaitForScan(m_doc);
    m_onProgress = nullptr;
}

void Scan(CTallymapDoc& doc, ScanRecorder& recorder, const std::string& branch)
{
    // The branch has to be set before the rescan that reads it. If the rescan is refused, its
    // message ends up in the recorder and not in a return value.
    doc.SetBranch(platform::BranchPath::Parse(branch));
    recorder.Rescan();
    recorder.Pump();
}

std::optional<std::string> Capture(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    // The output counts only if the command exits with 0. Any other end gives no value, even when
    // text had already been read.
    return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

std::map<std::string, std::uint64_t> FolderBytes(const std::string& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::uint64_t> bytes;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        // is_directory follows links, hence the second test. The iterator does not walk into
        // linked folders by default either.
        if (it->is_directory() && !it->is_symlink()) {
            // An empty folder still gets an entry, with 0 bytes.
            bytes.emplace(rel.string(), 0);
            continue;
        }
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        const std::uint64_t size = it->file_size();
        // A file's size goes to every folder above it: 50 bytes at Alpha/Inner/f add 50 to
        // Alpha/Inner and to Alpha. The walk stops at the empty path, so the root has no entry of
        // its own.
        for (fs::path up = rel.parent_path(); !up.empty(); up = up.parent_path())
            bytes[up.string()] += size;
    }
    return bytes;
}

std::uint64_t OwnFileBytes(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::uint64_t bytes = 0;
    // Looks at this one level only, which covers the files FolderBytes leaves out when they lie
    // directly in the root.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (!entry.is_symlink() && entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

void AddFoldersToChange(const std::string& root)
{
    // MakeFile makes no folders, so each is made first. BETA is not made here and must already
    // exist.
    MakeDirs(root + "/shrinks/deep");
    MakeFile(root + "/shrinks/deep/s", 9000);
    MakeDirs(root + "/goes");
    MakeFile(root + "/goes/g", 700);
    MakeFile(root + "/BETA/moves", 1234);
}

void ChangeFolders(const std::string& root)
{
    // Needs the tree from AddFoldersToChange as well as Alpha/Inner. If more is new, the total
    // changes by 5000 - 8000 - 700 + 50 = -3650. The moved 1234 bytes leave it alone but shift
    // from BETA to Alpha.
    MakeFile(root + "/Alpha/Inner/more", 5000);
    ASSERT_EQ(::truncate((root + "/shrinks/deep/s").c_str(), 1000), 0);
    RemoveTree(root + "/goes");
    MakeDirs(root + "/new");
    MakeFile(root + "/new/n", 50);
    ASSERT_EQ(std::rename((root + "/BETA/moves").c_str(), (root + "/Alpha/moves").c_str()), 0);
}

bool HoldAddressSpace(std::uint64_t margin)
{
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The first number in statm is the process's whole address space in pages. If it can't be
        // read, pages is 0 and the function returns false without setting a limit.
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(margin);
    // With 50,000 pages of 4096 bytes and a margin of 1,000,000, the limit is 205,800,000 bytes.
    // The hard limit drops too and nothing here raises it again, so a call belongs in a child
    // process such as InChild makes.
    const rlimit rl{limit, limit};
    return pages != 0 && ::setrlimit(RLIMIT_AS, &rl) == 0;
}

::testing::AssertionResult InChild(const std::function<bool()>& body)
{
    // Pending output is written before the fork. Otherwise the child would inherit a copy of the
    // buffers and could print the same text twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return ::testing::AssertionFailure() << "no fork";
    if (child == 0)
        ::_exit(body() ? 0 : 1);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return ::testing::AssertionFailure() << "no wait";
    // A crash in the body reaches the caller as a failed assertion that gives the signal, and the
    // test program itself goes on.
    if (!WIFEXITED(status))
        return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "status " << WEXITSTATUS(status);
    return ::testing::AssertionSuccess();
}

}  // namespace fixture
