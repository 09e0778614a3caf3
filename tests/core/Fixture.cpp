#include "Fixture.h"

#include "platform/Drives.h"

#include <QSettings>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixture {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tallymap-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    RemoveTree(m_path);
}

void MakeDirs(const std::string& path)
{
    for (std::size_t pos = 1; pos <= path.size(); ++pos)
        if (pos == path.size() || path[pos] == '/')
            ::mkdir(path.substr(0, pos).c_str(), 0755);
}

void MakeFile(const std::string& path, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0) << path;
    ::close(fd);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void RemoveTree(const std::string& path)
{
    // rm copes with trees deeper than any path; permissions a test took away come back first.
    const std::string quoted = "'" + path + "'";
    const int rc = std::system(("chmod -R u+rwx " + quoted + " 2>/dev/null; rm -rf " + quoted).c_str());
    (void)rc;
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
        if (name != "." && name != ".." && ::lstat((native + "/" + name).c_str(), &st) == 0)
            visit(name, st);
    }
    ::closedir(dir);
}

} // namespace

void ReferenceSum(const std::string& native, const std::string& label, ReferenceScan& out)
{
    // The plain recursion with two listings: the folder's files, its publication, then its
    // sub-folders from the last listed to the first.
    ForEachEntry(native, [&](const std::string&, const struct stat& st) {
        if (!S_ISDIR(st.st_mode)) {
            out.bytes += double(std::uint64_t(st.st_size));
            ++out.files;
        }
    });
    out.progress.push_back(label);
    std::vector<std::string> subFolders;
    ForEachEntry(native, [&](const std::string& name, const struct stat& st) {
        if (S_ISDIR(st.st_mode) && name[0] != '.')
            subFolders.push_back(name);
    });
    for (auto it = subFolders.rbegin(); it != subFolders.rend(); ++it)
        ReferenceSum(native + "/" + *it, label + "\\" + *it, out);
}

void UseEmptyProfile()
{
    static const TempDir profileDir;  // lives for the whole test run
    static const bool pathSet = [] {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(profileDir.path()));
        return true;
    }();
    (void)pathSet;
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Tallymap", "Tallymap");
    settings.clear();
    settings.sync();
    platform::ReloadDrives();
}

void SetProfile(const std::string& section, const std::string& key, const std::string& value)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Tallymap", "Tallymap");
    settings.setValue(QString::fromStdString(section + "/" + key), QString::fromStdString(value));
    settings.sync();
}

void PinDrive(char letter, const std::string& folder, const std::string& type)
{
    SetProfile("Drives", std::string(1, letter), folder);
    if (!type.empty())
        SetProfile("Drives", std::string(1, letter) + "_type", type);
    platform::ReloadDrives();
}

void RecorderHost::PostScanMessage(int message)
{
    if (message == UM_SCANPROGRESS && watched && watched->ProgressAck() != 0)
        ++ackSeenSetAtPost;
    ++(message == UM_SCANDONE ? donePosts : progressPosts);
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(message);
    }
    m_cv.notify_one();
}

void RecorderHost::Pump(CTallymapDoc& doc, const std::function<void()>& onProgress)
{
    for (;;) {
        int message = 0;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return !m_queue.empty(); });
            message = m_queue.front();
            m_queue.pop_front();
        }
        if (message == UM_SCANPROGRESS) {
            progressTexts.push_back(doc.ProgressText());
            if (doc.ProgressBox())
                doc.ProgressBox()->SetText(doc.ProgressText());
            if (onProgress)
                onProgress();
            doc.AcknowledgeProgress();
        } else if (message == UM_SCANDONE) {
            doc.FinishScan();
            return;
        }
    }
}

void Scan(CTallymapDoc& doc, RecorderHost& host, const std::string& branch)
{
    doc.SetBranch(branch);
    host.watched = &doc;
    doc.Rescan();
    if (doc.IsScanning())
        host.Pump(doc);
}

} // namespace fixture
