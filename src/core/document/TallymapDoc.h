#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "DocHost.h"

// Messages posted to the main window and to the tree; they travel as QEvent::User + value.
inline constexpr int WM_USER = 0x400;
inline constexpr int UM_PIEPICK = WM_USER + 4;
inline constexpr int UM_GRIDPICK = WM_USER + 8;
inline constexpr int UM_SCANDONE = WM_USER + 12;
inline constexpr int UM_SCANPROGRESS = WM_USER + 16;

using COLORREF = std::uint32_t;  // red in the low byte
constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
inline constexpr COLORREF kWhite = 0xFFFFFF;

// Shown when a drive has no medium or its folder is gone; %s is the drive, such as "C:".
inline constexpr const char* kDriveNotFoundFormat =
    "Drive %s Not Found\n\nInstall media or\nHit F5 to Refresh Tree";

// The free-space entry (and anything named like it) is drawn black when both options ask.
inline bool IsBlackFreeEntry(std::string_view name, bool bShowUnused, bool bShowUnusedBlack)
{
    return bShowUnused && bShowUnusedBlack && name.substr(0, 10) == "..Free on ";
}

namespace platform {
class FolderWalker;
struct OpenedFolder;
}

// The one document: the branch, its entries and sizes, colours, drive space, report
// lines, options and the state of a running scan. All members are public; the frame and
// the views read them directly.
class CTallymapDoc {
public:
    explicit CTallymapDoc(CDocHost& host);
    ~CTallymapDoc();
    CTallymapDoc(const CTallymapDoc&) = delete;
    CTallymapDoc& operator=(const CTallymapDoc&) = delete;

    // 1: the window side has taken the last progress text; the worker may publish the next.
    std::atomic<int> m_bProgressAck{1};
    std::string m_strProgress;
    bool m_bAtRoot = false;
    bool m_bHaveResults = false;
    std::vector<std::string> m_listNames;       // display form, or a pseudo-entry's name
    std::vector<std::string> m_listFoundNames;  // same index: the folder's name as found
    std::vector<double> m_listSizes;            // same index: bytes
    COLORREF m_colors[22] = {};
    std::vector<COLORREF> m_pEntryColors;       // one per entry after a scan, else empty
    std::string m_strBranch;
    bool m_bScanning = false;
    std::unique_ptr<CProgressBox> m_pProgressDlg;
    bool m_bSound = true;
    bool m_bShowUnused = false;
    bool m_bShowUnusedBlack = false;
    int m_nUnits = 0;
    double m_dCapacity = 0.0;
    double m_dFreeBytes = 0.0;
    double m_dBranchBytes = 0.0;
    std::string m_strResultBranch, m_strResultUsed, m_strResultFree, m_strResultBranchSize,
        m_strResultCapacity;
    std::string m_strExportBranch, m_strExportUsed, m_strExportFree, m_strExportBranchSize,
        m_strExportCapacity;
    long m_nFileCount = 0;

    void SetBranch(const std::string& strPath);
    std::string GetBranch() const { return m_strBranch; }
    void Reset();

    void Rescan();
    void StartScan();
    static unsigned ScanThreadProc(CTallymapDoc* pDoc);
    void FinishScan();

    // Display names of the branch's sub-folders in enumeration order, with the names as found.
    void ListEntries(const std::string& strBranch, std::vector<std::string>& listNames,
                     std::vector<std::string>& listFoundNames);
    void SumTree(double* pSize, const std::string& strPath);
    void SumFiles(double* pSize, const std::string& strPath);

    bool GetDriveSpace();
    void SortEntries();
    void AssignColors();
    void BuildResults();
    std::string FormatSize(double d) const;

    // The window side's half of the handshake, after it has taken m_strProgress.
    void AcknowledgeProgress();

    // The worker's half: called once per folder after its own files are summed.
    void PublishProgress(std::string_view path);

    CDocHost& Host() const { return m_host; }

private:
    class ProgressVisitor;
    void SumOpenedTree(double* pSize, platform::OpenedFolder folder, const std::string& strPath);

    CDocHost& m_host;
    std::thread m_worker;
    std::unique_ptr<platform::FolderWalker> m_walker;
    // Set only when the document goes away mid-scan, so the worker never waits for an
    // acknowledgement that cannot come.
    std::atomic<bool> m_bAbandon{false};
};
