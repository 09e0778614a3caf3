#include "TallymapApp.h"

#include "dialogs/AboutDlg.h"
#include "document/TallymapDoc.h"
#include "frame/Commands.h"
#include "frame/MainFrame.h"
#include "frame/Navigation.h"
#include "frame/PrintJob.h"
#include "frame/ScanController.h"
#include "fs/Drives.h"
#include "fs/FolderLocation.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>

CTallymapApp::CTallymapApp() = default;

CTallymapApp::~CTallymapApp()
{
    // Ending the preview ends its print job over the document: it ends while the document
    // is still there. The document then goes before the frame (see the members).
    if (m_pMainWnd)
        m_pMainWnd->PrintJob().ClosePrintPreview();
    m_pDocument.reset();
    m_pMainWnd.reset();
}

bool CTallymapApp::InitInstance()
{
    // Also the class of the window's WM_CLASS on X11, which the desktop entry's StartupWMClass
    // names so that a dock finds the window's launcher.
    QCoreApplication::setApplicationName(res::String(res::IDS_APP_TITLE));
    QGuiApplication::setWindowIcon(res::Icon(res::IDR_MAINFRAME));
    // Lets a Wayland desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tallymap.Tallymap"));
    res::EnsureIconTheme();

    m_pMainWnd = std::make_unique<CMainFrame>();
    m_pMainWnd->PreCreateWindow();
    m_pDocument = std::make_unique<CTallymapDoc>();
    if (!m_pMainWnd->LoadFrame(*m_pDocument))
        return false;
    // The commands that are the application's, not the window's.
    CMainFrame* frame = m_pMainWnd.get();
    QObject::connect(frame->Commands().Action(res::ID_APP_ABOUT), &QAction::triggered, frame,
                     [this] { OnAppAbout(); });
    QObject::connect(frame->Commands().Action(res::ID_FILE_PRINT_SETUP), &QAction::triggered, frame,
                     [this] { OnFilePrintSetup(); });
    m_pMainWnd->show();
    m_pMainWnd->OnInitialUpdate();
    return true;
}

void CTallymapApp::OnAppAbout()
{
    CAboutDlg dlg(m_pMainWnd.get());
    dlg.DoModal();
}

void CTallymapApp::OnFilePrintSetup() { m_pMainWnd->PrintJob().OnFilePrintSetup(); }

void CTallymapApp::OpenStartFolder(const std::string& strPath)
{
    CMainFrame* frame = m_pMainWnd.get();
    if (!frame)
        return;
    const platform::LocatedFolder found = platform::LocateFolder(strPath, platform::Drives());
    const std::string head = "Cannot open\n" + strPath + "\n\n";
    if (found.error != platform::LocatedFolder::Error::None) {
        frame->MessageBox(head + platform::LocateErrorText(found));
        return;
    }
    const std::string branch = found.location.Text();
    // The callback holds copies of both strings, since these locals are gone if it is called after
    // this function has returned.
    frame->Navigation().OpenLocation(found.location, [frame, head, branch] {
        frame->MessageBox(head + "The folder tree does not list " + branch + ".");
    });
}

void CTallymapApp::OpenStartScanFile(const std::vector<std::string>& paths)
{
    CMainFrame* frame = m_pMainWnd.get();
    if (!frame)
        return;
    CTallymapView& tree = *frame->Tree();
    const auto open = [frame, paths] { frame->Commands().OpenScanFiles(paths); };
    if (tree.HasRoots())
        open();
    else
        QObject::connect(&tree, &CTallymapView::rootsBuilt, frame, open, Qt::SingleShotConnection);
}

bool ScanInWindow(CTallymapApp& app, const std::string& strBranch)
{
    CMainFrame* frame = app.MainFrame();
    CTallymapDoc* doc = app.Document();
    if (!frame || !doc || doc->IsScanning())
        return false;
    doc->SetBranch(platform::BranchPath::Parse(strBranch));
    frame->Controller().Rescan();
    if (!doc->IsScanning())
        return false;
    WaitForScan(*doc);
    return true;
}
