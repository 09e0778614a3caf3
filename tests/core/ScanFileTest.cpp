// Scan files as drives of their own: read on the scan job's worker, refused when they are not
// regular files or hold more folders than the bound, dropped when a re-read fails, moved to
// another letter when a drive takes theirs, and their same-named siblings kept apart.
#include "Fixture.h"

#include "document/ScanFileDrives.h"
#include "document/Removal.h"
#include "document/SavedScans.h"
#include "document/BranchFiles.h"
#include "document/TallymapDoc.h"
#include "fs/Drives.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;
using How = CTallymapDoc::Showing::How;

class ScanFileTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::UseEmptyProfile(); }

    // Opens the file and waits for its read; the letter it got, or 0.
    char Open(const std::string& path)
    {
        const std::size_t before = doc.ScanFileDrives().ScanFiles().size();
        const CTallymapDoc::Showing showing = doc.ScanFileDrives().OpenScanFile(path);
        if (showing.how != How::Scanning)
            return 0;
        EXPECT_TRUE(WaitForScan(doc, 20s));
        return doc.ScanFileDrives().ScanFiles().size() > before
                   ? doc.ScanFileDrives().ScanFiles().back().letter
                   : 0;
    }
    // Shows the branch and waits for any read it starts.
    CTallymapDoc::Showing Show(const platform::BranchPath& branch)
    {
        doc.SetBranch(branch);
        CTallymapDoc::Showing showing = doc.ShowBranch();
        if (showing.how == How::Scanning)
            EXPECT_TRUE(WaitForScan(doc, 20s));
        return showing;
    }

    fixture::TempDir dir;
    CTallymapDoc doc;
};

// Root "/r" with folders A (100 bytes, holding B of 20) and C (7).
constexpr const char* kSmall = "[1,2,{\"timestamp\":1},[{\"name\":\"/r\"},"
                               "[{\"name\":\"A\"},{\"name\":\"f\",\"asize\":80},"
                               "[{\"name\":\"B\"},{\"name\":\"g\",\"asize\":20}]],"
                               "[{\"name\":\"C\"},{\"name\":\"h\",\"asize\":7}]]]";

// Runs the event loop until done holds; false after 20 s.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A root of n sub-folders named d0, d1, ..., each with one file of 10 bytes.
std::string Wide(std::size_t n)
{
    std::string text = "[1,2,{},[{\"name\":\"/w\"}";
    for (std::size_t i = 0; i < n; ++i)
        text += ",[{\"name\":\"d" + std::to_string(i) + "\"},{\"name\":\"f\",\"asize\":10}]";
    return text + "]]";
}

// The document and its parts each walk or read on a job of their own, yet one at a time: while
// a scan file is read, or the branch is walked, every other walk or read is refused as busy,
// and the one that runs ends as it would alone.
TEST_F(ScanFileTest, WhileOneJobOfTheDocumentRunsNoOtherStarts)
{
    fixture::MakeDirs(dir / "disk/sub");
    fixture::PinDrive('T', dir / "disk");
    const std::string file = dir / "small.json";
    fixture::WriteBytes(file, kSmall);
    const auto expectEveryOtherRefused = [&] {
        ASSERT_TRUE(doc.IsScanning());
        for (const CTallymapDoc::Showing& showing :
             {doc.Rescan(), doc.ShowBranch(), doc.ScanFileDrives().OpenScanFile(file),
              doc.ScanFileDrives().OpenScanFiles({file, file}),
              doc.ScanFileDrives().OpenRemoteFolder(platform::RemoteSource{"host", "/", {}}),
              doc.SavedScans().SaveScanFile(dir / "saved.json")})
            EXPECT_EQ(showing.error.kind, ScanError::Kind::Busy);
        EXPECT_FALSE(doc.SavedScans().ReadEarlierScan(file));
        EXPECT_EQ(CRemoval(doc).RemovalRefusal(fixture::At("T:\\sub")).kind, ScanError::Kind::Busy);
        EXPECT_NE(::access((dir / "saved.json").c_str(), F_OK), 0);
    };

    // A scan file's read, its end held back.
    doc.ScanFileDrives().Job().HoldForTest(true);
    ASSERT_EQ(doc.ScanFileDrives().OpenScanFile(file).how, How::Scanning);
    ASSERT_TRUE(PumpUntil([&] { return doc.ScanFileDrives().Job().HeldForTest() > 0; }));
    expectEveryOtherRefused();
    doc.ScanFileDrives().Job().HoldForTest(false);
    ASSERT_TRUE(WaitForScan(doc, 20s));
    ASSERT_FALSE(doc.ScanFailure()) << doc.ScanFailure().text;
    EXPECT_EQ(doc.GetBranch(), "Z:");
    EXPECT_EQ(doc.Results().m_dBranchBytes, 107.0);

    // The branch's walk, likewise.
    doc.SetBranch(fixture::At("T:"));
    doc.Job().HoldForTest(true);
    ASSERT_EQ(doc.Rescan().how, How::Scanning);
    ASSERT_TRUE(PumpUntil([&] { return doc.Job().HeldForTest() > 0; }));
    expectEveryOtherRefused();
    doc.Job().HoldForTest(false);
    ASSERT_TRUE(WaitForScan(doc, 20s));
    EXPECT_TRUE(doc.HaveResults());
    EXPECT_EQ(doc.Results().m_strBranch, "T:");
    EXPECT_EQ(doc.ScanFileDrives().ScanFiles().size(), 1u);
}

// Neither a pipe without a writer nor anything else that is not a regular file holds the
// window: the open returns at once, and the read ends with a message that says what it is.
TEST_F(ScanFileTest, WhatIsNotARegularFileIsRefusedWithoutWaiting)
{
    const std::string fifo = dir / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fixture::MakeDirs(dir / "folder.json");
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {fifo, "it is a pipe, not a regular file"},
        {dir / "folder.json", "it is a folder, not a file"},
        {"/dev/null", "it is a device, not a regular file"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(doc.ScanFileDrives().OpenScanFile(c.path).how, How::Scanning) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.path;
        ASSERT_TRUE(WaitForScan(doc, 5s)) << c.path;
        EXPECT_EQ(doc.ScanFailure().kind, ScanError::Kind::ScanFileUnreadable) << c.path;
        EXPECT_EQ(doc.ScanFailure().text,
                  "The scan file " + c.path + " could not be opened:\n" + c.says);
        EXPECT_TRUE(doc.ScanFileDrives().ScanFiles().empty());
        EXPECT_FALSE(doc.HaveResults());
    }
}

// A read runs on the worker as a walk does: progress texts come while it runs, its counts are
// the file's, and Stop ends it with nothing opened and nothing to tell.
TEST_F(ScanFileTest, AReadRunsOnTheWorkerWithProgressAndStop)
{
    const std::string file = dir / "wide.json";
    fixture::WriteBytes(file, Wide(60000));  // a few buffers' worth
    fixture::ScanRecorder recorder(doc);
    ASSERT_EQ(doc.ScanFileDrives().OpenScanFile(file).how, How::Scanning);
    EXPECT_TRUE(doc.IsScanning());
    recorder.Pump();
    ASSERT_FALSE(doc.ScanFailure()) << doc.ScanFailure().text;
    ASSERT_FALSE(recorder.progressTexts.empty());
    EXPECT_EQ(recorder.progressTexts[0].rfind(file + " (", 0), 0u) << recorder.progressTexts[0];
    EXPECT_EQ(recorder.finishes, 1);
    const ScanCounts counts = doc.ScanFileDrives().Job().Counts();
    EXPECT_EQ(counts.folders, 60001u);
    EXPECT_EQ(counts.files, 60000u);
    EXPECT_EQ(counts.bytes, 600000.0);
    // Shown at once: the branch is the new drive's top folder.
    ASSERT_TRUE(doc.HaveResults());
    EXPECT_EQ(doc.GetBranch(), "Z:");
    EXPECT_EQ(doc.Results().m_dBranchBytes, 600000.0);

    ASSERT_EQ(doc.ScanFileDrives().OpenScanFile(file).how, How::Scanning);
    StopScan(doc);
    recorder.Pump();
    EXPECT_EQ(doc.ScanFailure().kind, ScanError::Kind::Stopped);
    EXPECT_EQ(doc.ScanFileDrives().ScanFiles().size(), 1u);
    // A stopped open opens nothing: the drive shown before is shown again.
    ASSERT_TRUE(doc.HaveResults());
    EXPECT_EQ(doc.GetBranch(), "Z:");
    EXPECT_EQ(doc.Results().m_dBranchBytes, 600000.0);
    EXPECT_TRUE(recorder.messages.empty());
}

// Standard input replaced by a pipe for as long as the object lives; the test writes its end.
class StdinPipe {
public:
    StdinPipe() : m_saved(::dup(STDIN_FILENO))
    {
        int fds[2];
        if (m_saved >= 0 && ::pipe(fds) == 0) {
            ::dup2(fds[0], STDIN_FILENO);
            ::close(fds[0]);
            writeFd = fds[1];
        }
    }
    ~StdinPipe()
    {
        CloseWriter();
        if (m_saved >= 0) {
            ::dup2(m_saved, STDIN_FILENO);
            ::close(m_saved);
        }
    }
    void CloseWriter()
    {
        if (writeFd >= 0)
            ::close(writeFd);
        writeFd = -1;
    }
    int writeFd = -1;

private:
    int m_saved;
};

// Standard input is read as it streams, its progress told in bytes, and Stop ends a read that
// waits for a writer. It cannot be read again: ReScan keeps its figures and says so.
TEST_F(ScanFileTest, StandardInputStreamsAndIsReadOnlyOnce)
{
    {
        StdinPipe in;
        ASSERT_GE(in.writeFd, 0);
        ASSERT_EQ(doc.ScanFileDrives().OpenScanFile("-").how, How::Scanning);
        StopScan(doc);
        ASSERT_TRUE(WaitForScan(doc, 20s));
        EXPECT_EQ(doc.ScanFailure().kind, ScanError::Kind::Stopped);
        EXPECT_TRUE(doc.ScanFileDrives().ScanFiles().empty());
    }
    StdinPipe in;
    ASSERT_GE(in.writeFd, 0);
    const std::string text = Wide(60000);
    std::thread writer([&] {
        for (std::string_view rest = text; !rest.empty();) {
            const ssize_t n = ::write(in.writeFd, rest.data(), rest.size());
            if (n <= 0)
                break;
            rest.remove_prefix(std::size_t(n));
        }
        in.CloseWriter();
    });
    fixture::ScanRecorder recorder(doc);
    ASSERT_EQ(doc.ScanFileDrives().OpenScanFile("-").how, How::Scanning);
    recorder.Pump();
    writer.join();
    ASSERT_FALSE(doc.ScanFailure()) << doc.ScanFailure().text;
    ASSERT_FALSE(recorder.progressTexts.empty());
    const std::string& said = recorder.progressTexts.back();
    EXPECT_EQ(said.rfind("standard input (", 0), 0u) << said;
    EXPECT_EQ(said.substr(said.size() - 6), " read)") << said;
    ASSERT_TRUE(doc.HaveResults());
    EXPECT_EQ(doc.Results().m_dBranchBytes, 600000.0);

    const CTallymapDoc::Showing again = doc.Rescan();
    EXPECT_EQ(again.how, How::Shown);
    EXPECT_EQ(again.error.text, kStandardInputOnceText);
    ASSERT_TRUE(doc.HaveResults());
    EXPECT_EQ(doc.Results().m_dBranchBytes, 600000.0);
    EXPECT_FALSE(doc.IsScanning());
}

// The bound of the kept totals holds for scan files: more folders than KeepFolders are
// refused with a message that names the setting, as many are read.
TEST_F(ScanFileTest, MoreFoldersThanKeepFoldersAreRefused)
{
    fixture::SetProfile("Option", "KeepFolders", "3");
    const struct {
        std::size_t folders;  // below the root
        bool opens;
    } cases[] = {{3, true}, {4, false}};
    for (const auto& c : cases) {
        const std::string file = dir / ("w" + std::to_string(c.folders) + ".json");
        fixture::WriteBytes(file, Wide(c.folders));
        EXPECT_EQ(Open(file) != 0, c.opens) << c.folders;
        if (!c.opens)
            EXPECT_EQ(doc.ScanFailure().text,
                      "The scan file " + file +
                          " could not be opened:\nit holds more than 3 folders, the most a scan "
                          "file may have (KeepFolders in the settings file)");
    }
}

// A re-read that fails drops what the last read gave: neither the drive's folders nor their
// figures are shown from it any more.
TEST_F(ScanFileTest, AFailedReReadDropsTheDrivesFigures)
{
    const std::string file = dir / "s.json";
    fixture::WriteBytes(file, kSmall);
    const char z = Open(file);
    ASSERT_EQ(z, 'Z');
    ASSERT_EQ(Show({z, {"A"}}).how, How::Shown);
    EXPECT_EQ(doc.Results().m_dBranchBytes, 100.0);

    fixture::WriteBytes(file, "[1,2,{},[{\"name\":\"/r\"},");
    ASSERT_EQ(doc.Rescan().how, How::Scanning);
    ASSERT_TRUE(WaitForScan(doc, 20s));
    EXPECT_EQ(doc.ScanFailure().kind, ScanError::Kind::ScanFileUnreadable);
    EXPECT_NE(doc.ScanFailure().text.find(" could not be read:\n"), std::string::npos);
    EXPECT_TRUE(doc.ScanFileDrives().ListScanFileFolder({z, {}})->empty());
    const struct {
        platform::BranchPath branch;
    } cases[] = {{{z, {"A"}}}, {{z, {"A", "B"}}}, {{z, {"C"}}}};
    for (const auto& c : cases) {
        Show(c.branch);
        EXPECT_FALSE(doc.HaveResults()) << c.branch.Text();
        EXPECT_TRUE(doc.ScanFailure()) << c.branch.Text();
    }
    // Mended, it shows again.
    fixture::WriteBytes(file, kSmall);
    ASSERT_EQ(Show({z, {"A", "B"}}).how, How::Scanning);
    EXPECT_EQ(doc.Results().m_dBranchBytes, 20.0);
}

// A drive that takes a scan file's letter (a pin, then Refresh) moves the scan file to the
// next free letter; its figures go with it.
TEST_F(ScanFileTest, ADriveThatTakesTheLetterMovesTheScanFile)
{
    const std::string file = dir / "s.json";
    fixture::WriteBytes(file, kSmall);
    ASSERT_EQ(Open(file), 'Z');
    fixture::PinDrive('Z', dir.path(), "fixed");
    doc.ScanFileDrives().ReassignScanFileLetters();
    EXPECT_EQ(doc.ScanFileDrives().FindScanFile('Z'), nullptr);
    const CScanFileDrives::ScanFile* moved = doc.ScanFileDrives().FindScanFile('Y');
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->path, file);
    ASSERT_EQ(Show({'Y', {"A"}}).how, How::Shown);
    EXPECT_EQ(doc.Results().m_dBranchBytes, 100.0);
    EXPECT_EQ(doc.Results().m_strBranch, "Y:\\A");
}

// Two folders of one name in one folder: each entry knows which it is, and stepping into it
// shows that one, its sub-folders too.
TEST_F(ScanFileTest, SameNamedSiblingsAreKeptApartByPosition)
{
    const std::string file = dir / "dup.json";
    fixture::WriteBytes(file, "[1,2,{},[{\"name\":\"/d\"},"
                              "[{\"name\":\"dup\"},{\"name\":\"f\",\"asize\":100},"
                              "[{\"name\":\"one\"}]],"
                              "[{\"name\":\"dup\"},{\"name\":\"g\",\"asize\":700},"
                              "[{\"name\":\"two\"}]]]]");
    const char z = Open(file);
    ASSERT_EQ(z, 'Z');
    const CScanResults root = doc.Results();
    const struct {
        double bytes;
        std::uint32_t ordinal;
        const char* child;
    } cases[] = {{700, 1, "two"}, {100, 0, "one"}};  // largest first
    ASSERT_GE(root.EntryCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const CEntry& entry = root.m_listEntries[i];
        EXPECT_EQ(entry.dBytes, cases[i].bytes);
        EXPECT_EQ(entry.ordinal, cases[i].ordinal);
        const platform::BranchPath into = root.m_branch.Child(entry.strFoundName, entry.ordinal);
        ASSERT_EQ(Show(into).how, How::Shown);
        EXPECT_EQ(doc.Results().m_dBranchBytes, cases[i].bytes);
        const auto listed = doc.ScanFileDrives().ListScanFileFolder(into);
        ASSERT_TRUE(listed && listed->size() == 1u);
        EXPECT_EQ((*listed)[0].name, cases[i].child);
    }
}

// Figures too large for the memory left give a message, not the end of the program: when the
// entries are made from the totals, and when a read's totals are taken in. Each in a child
// whose address space is then held to what it has plus a little.
TEST_F(ScanFileTest, NoMemoryForTheFiguresGivesAMessage)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators reserve address space of their own";
#endif
    // Written a piece at a time, so that the text leaves no room behind to take.
    const std::string file = dir / "wide.json";
    {
        std::ofstream out(file, std::ios::binary);
        out << "[1,2,{},[{\"name\":\"/w\"}";
        for (int i = 0; i < 300000; ++i)
            out << ",[{\"name\":\"d" << i << "\"},{\"name\":\"f\",\"asize\":10}]";
        out << "]]";
        ASSERT_TRUE(out.good());
    }
    // Taking in a read's totals (a copy of them all).
    EXPECT_TRUE(fixture::InChild([&] {
        doc.ScanFileDrives().Job().SetBeforeHandOverForTest([](CScanJob::Stage stage) {
            if (stage == CScanJob::Stage::Done && !fixture::HoldAddressSpace(0))
                ::_exit(3);
        });
        if (doc.ScanFileDrives().OpenScanFile(file).how != How::Scanning || !WaitForScan(doc, 20s))
            return false;
        // Whichever allocation it is that fails, the file is not opened and the reason given.
        return doc.ScanFailure().kind == ScanError::Kind::OutOfMemory &&
               doc.ScanFileDrives().ScanFiles().empty() && !doc.HaveResults();
    }));

    // Making the entries of a folder from the totals.
    ASSERT_EQ(Open(file), 'Z');
    // The results shown stay, so that their memory is not there to be had again.
    const std::shared_ptr<const CScanResults> shown = doc.SharedResults();
    EXPECT_TRUE(fixture::InChild([&] {
        if (!fixture::HoldAddressSpace())
            return false;
        const CTallymapDoc::Showing showing = doc.ShowBranch();
        return showing.how == How::Refused && showing.error.kind == ScanError::Kind::OutOfMemory &&
               showing.error.text == "Not enough memory to show\nZ:\nwith its folders.";
    }));
}

}  // namespace

namespace {

// Between byte sizes and space on disk a scan file's drive is not read again: the file gave
// both measures, and either shows what a read by it shows.
TEST_F(ScanFileTest, SwitchingTheMeasureReadsTheFileNoMore)
{
    const std::string path = dir / "both.json";
    std::ofstream(path) << "[1,2,{\"timestamp\":1},[{\"name\":\"/r\",\"dsize\":4096},"
                           "[{\"name\":\"A\",\"dsize\":4096},{\"name\":\"f\",\"asize\":80,"
                           "\"dsize\":4096},[{\"name\":\"B\",\"dsize\":4096},{\"name\":\"g\","
                           "\"asize\":20,\"dsize\":8192}]],"
                           "[{\"name\":\"C\",\"dsize\":4096},{\"name\":\"h\",\"asize\":700,"
                           "\"dsize\":0}]]]";
    const auto figures = [](const CScanResults& r) {
        std::string text;
        for (const CEntry& e : r.m_listEntries)
            text += e.strName + "=" + FormatSize(e.dBytes, 0) + "/" + FormatSize(e.dOtherBytes, 0) +
                    " ";
        return text + FormatSize(r.m_dBranchBytes, 0);
    };
    const char letter = Open(path);
    ASSERT_NE(letter, 0);
    EXPECT_EQ(figures(doc.Results()), "C=700/4,096 A=100/20,480 ..Files=0/4,096 800");

    CDocOptions options = doc.Options();
    options.m_scan.diskUsage = true;
    doc.SetOptions(options);
    ASSERT_TRUE(doc.SwitchMeasure());
    EXPECT_FALSE(doc.IsScanning());
    EXPECT_EQ(figures(doc.Results()), "A=20,480/100 C=4,096/700 ..Files=4,096/0 28,672");
    // A folder of it and back up: from what was read, by the measure now shown.
    for (const char* below : {"A", ""}) {
        platform::BranchPath branch{letter, {}};
        if (*below)
            branch.names.push_back(below);
        EXPECT_EQ(Show(branch).how, How::Shown) << below;
    }
    EXPECT_EQ(figures(doc.Results()), "A=20,480/100 C=4,096/700 ..Files=4,096/0 28,672");
    EXPECT_TRUE(doc.Results().m_bDiskUsage);
}

}  // namespace
// A scan file's drive has files by name too: a folder lists them with their times, one of
// more files than are kept by name still adds up, the largest files come from memory, and
// none of them may be removed.
TEST_F(ScanFileTest, ItsFilesAreShownAndListedButNeverRemoved)
{
    std::string text =
        "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"top\",\"asize\":1000000000,\"dsize\":8192,"
        "\"mtime\":1700000000},"
        "[{\"name\":\"many\"}";
    const std::size_t n = platform::kKeptFilesBudget + 500;
    for (std::size_t i = 0; i < n; ++i)
        text +=
            ",{\"name\":\"f" + std::to_string(i) + "\",\"asize\":" + std::to_string(i + 1) + "}";
    text += "]]]";
    const std::string file = dir / "many.json";
    fixture::WriteBytes(file, text);
    const char z = Open(file);
    ASSERT_NE(z, 0);

    ASSERT_EQ(Show({z, {}}).how, How::Shown);
    CBranchFiles::Listing top = CBranchFiles(doc).KeptBranchFiles();
    ASSERT_TRUE(top.bKnown);
    ASSERT_EQ(top.files.size(), 1u);
    EXPECT_EQ(top.files[0].strName, "top");
    EXPECT_EQ(top.files[0].nModified, 1700000000);
    const CBranchFiles::LargestFiles largest = CBranchFiles(doc).KeptLargestFiles();
    EXPECT_TRUE(largest.bExact);
    ASSERT_EQ(largest.files.size(), 100u);
    EXPECT_EQ(largest.files[0].strName, "top");
    EXPECT_EQ(largest.files[0].dOtherBytes, 8192.0);  // its "dsize"
    EXPECT_EQ(largest.files[1].strName, "f" + std::to_string(n - 1));
    EXPECT_EQ(largest.files[1].strFolder, std::string(1, z) + ":\\many");
    EXPECT_EQ(largest.files[99].dBytes, double(n - 98));
    const ScanError refusal = CRemoval(doc).RemovalRefusal(largest.files[1].path);
    EXPECT_EQ(refusal.kind, ScanError::Kind::CannotRemove);

    ASSERT_EQ(Show({z, {"many"}}).how, How::Shown);
    const double loose = doc.Results().m_dLooseBytes;
    const CBranchFiles::Listing many = CBranchFiles(doc).KeptBranchFiles();
    ASSERT_TRUE(many.bKnown);
    EXPECT_LE(many.files.size(), platform::kKeptFilesBudget);
    EXPECT_EQ(many.files.size() + many.nUnlisted, n);
    CBranchFiles(doc).ShowFilesInResults(many);
    double sum = 0;
    std::uint64_t count = 0;
    for (const CEntry& e : doc.Results().m_listEntries) {
        sum += e.dBytes;
        count += e.kind == EntryKind::OtherFiles ? e.nFiles : 1;
    }
    EXPECT_EQ(sum, loose);
    EXPECT_EQ(count, n);
}
