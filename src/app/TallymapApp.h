#pragma once

#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CTallymapDoc;

// Start-up: the one document and the main frame with its three views. Needs a
// QApplication; the caller runs its event loop.
class CTallymapApp {
public:
    CTallymapApp();
    ~CTallymapApp();
    CTallymapApp(const CTallymapApp&) = delete;
    CTallymapApp& operator=(const CTallymapApp&) = delete;

    // False when the window cannot be built; the program then ends without a message.
    bool InitInstance();

    // Runs the About box over the main window.
    void OnAppAbout();
    // Page setup of the printer the frame prints on.
    void OnFilePrintSetup();

    // The folder given on the command line becomes the branch: its drive letter, the tree
    // opened down to it and selected (which starts its scan) once the tree has its roots.
    // A path that is no folder, or lies on no drive letter, is reported instead and the
    // program starts as it always does.
    void OpenStartFolder(const std::string& strPath);
    // The same for a scan file (--open): its drive, once the tree has its roots; several
    // files (--open given more than once) are merged into one drive.
    void OpenStartScanFile(const std::vector<std::string>& paths);

    CMainFrame* MainFrame() const { return m_pMainWnd.get(); }
    CTallymapDoc* Document() const { return m_pDocument.get(); }

private:
    // Declared in this order so the document, which may still own the progress box (a
    // child window of the frame), goes first.
    std::unique_ptr<CMainFrame> m_pMainWnd;
    std::unique_ptr<CTallymapDoc> m_pDocument;
};

// For the benchmark and the tests: scans strBranch in the real window, as a selection in
// the tree does, and runs the event loop until the scan has been handled to its end.
// False when no scan started (the drive or folder is missing; its message has been shown).
bool ScanInWindow(CTallymapApp& app, const std::string& strBranch);
