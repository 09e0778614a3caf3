#pragma once

#include "fs/BranchPath.h"
#include "remote/RemoteScan.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCompareController;
class CFileManager;
class CMainFrame;
class CNavigation;
class CPrintJob;
class CScanController;
namespace platform::keys {
struct StringKey;
}  // namespace platform::keys
class CTallymapDoc;
class CTallymapView;
class QAction;
class QFileDialog;
class QMenu;
class QPoint;
class QToolBar;
class QWidget;

// The commands of the menu, the toolbar, the accelerators and the right-click menu: one
// action per command id, named by the id, each connected once to what it does; and the
// commands that are neither the window's nor a view's (Settings, Show Results, Save Results).
// The actions' states follow the signals of the document, the comparison, the navigation
// and the tree: nothing asks for them to be brought up to date.
class CCommands : public QObject {
    Q_OBJECT
public:
    CCommands(CMainFrame& frame, CTallymapDoc& doc, CTallymapView& tree,
              CScanController& controller, CCompareController& compare, CNavigation& navigation,
              CPrintJob& printJob);
    ~CCommands() override;

    // The action of a command, made once, with its state as it stands. About and Print
    // Setup are connected by the application.
    QAction* MakeAction(int command, const QString& text);
    // nullptr for a command that has none.
    QAction* Action(int command) const;
    // The command's id as the sources spell it ("ID_RESCAN"): its actions' object name.
    static QString CommandName(int command);

    bool CanUseResults() const;
    // As the command's action stands; true for a command without one.
    bool IsCommandEnabled(int command) const;
    // Runs the command as its action would: nothing when the action is off.
    void OnCommand(int command);
    // The toolbar's check item follows the toolbar, which is made after the actions.
    void FollowToolBar(QToolBar& toolBar);

    // Menu 104 with its items enabled as they show; for a folder entry of the results
    // (nEntry), the entry's own items follow after a separator.
    std::unique_ptr<QMenu> CreateContextMenu(int nEntry = -1);
    // Menu 104 at a point in screen coordinates; runs the chosen command.
    void ShowContextMenu(const QPoint& ptScreen, int nEntry = -1);
    // The entry items (Open in File Manager, the paths, the removals) for a folder below
    // the branch shown, at any depth: a piece of a ring.
    std::unique_ptr<QMenu> CreateFolderMenu(const platform::BranchPath& folder);
    void ShowFolderContextMenu(const QPoint& ptScreen, const platform::BranchPath& folder,
                               const std::string& strName);
    void OnFolderCommand(int command, const platform::BranchPath& folder,
                         const std::string& strName);
    // Open in File Manager, Copy Path, Copy Drive-Letter Path, Move to Trash and Delete
    // Permanently for entry nEntry.
    void OnEntryCommand(int command, int nEntry);
    // Delete and Shift+Delete in the views that show entries, for the entry selectedEntry
    // gives (-1: none).
    void AddEntryKeys(const std::vector<QWidget*>& views,
                      const std::function<int()>& selectedEntry);

    // An entry's folder: as the file system names it, and as the results write it.
    struct EntryPaths {
        std::string strNative;
        std::string strDrivePath;
    };
    // A file shown one by one has its own; nothing for the other pseudo-entries (the loose
    // files as one, the free space).
    std::optional<EntryPaths> EntryFolder(int nEntry) const;

    // The file manager at a folder, or at a file's folder with the file selected, and a path
    // on the clipboard, each with a message when it cannot be done.
    void OpenFolder(const std::string& native);
    void ShowFileInFolder(const std::string& native);
    CFileManager& FileManager() const { return *m_pFileManager; }
    void CopyPath(const std::string& path);
    // "Show Files" or "Hide Files", as the option stands.
    static QString ShowFilesText(bool bAccessKey);

    void DoSettings();
    void ShowResults();
    // History...: the branch's size over its remembered scans; two scans chosen there are
    // compared in the window, the newer opened as a drive of its own.
    void ShowHistory();
    void SaveResults();
    // Opens a scan file as a drive of its own and selects it; a message when it cannot.
    void OpenScanFile();
    void OpenScanFile(const std::string& path);
    // Several files picked at once: merged into one drive.
    void OpenScanFiles(const std::vector<std::string>& paths);
    // Save Comparison: asks for the file, then the comparison's controller writes it.
    void SaveComparison();
    // Save Scan File: asks for the file (m_fnSaveFileDialog when set), then the controller
    // writes it.
    void SaveScanFile();
    // Asks for the scan file to open: its path, or empty. Unset, the open dialog runs.
    std::function<QString()> m_fnOpenFileDialog;
    // Open Remote Folder: asks for the machine and the folder, then scans it there.
    void OpenRemoteFolder();
    // Asks for the remote folder: nothing when the user cancels. Unset, CRemoteFolderDlg
    // runs; tests put their own answer here (with ssh arguments of their own).
    std::function<std::optional<platform::RemoteSource>()> m_fnRemoteFolderDialog;
    // The same for several files picked at once; asked before m_fnOpenFileDialog when set.
    std::function<QStringList()> m_fnOpenFilesDialog;
    // The open dialog for a scan file, titled title: the chosen path, or empty.
    static QString AskForScanFile(QWidget* parent, const QString& title);
    // Where the open dialogs for scan files start: the last one's folder, else home.
    static QString ScanFileFolder();
    // The save dialog as Save Results shows it, offering strDefault.
    static void ConfigureSaveDialog(QFileDialog& dlg, const QString& strDefault);
    // Asks for the file to save to, offering strDefault: the chosen path, or empty when the
    // user cancels. Unset, the save dialog runs; tests put their own answer here.
    std::function<QString(const QString& strDefault)> m_fnSaveFileDialog;
    // The save dialog of Save Results (or m_fnSaveFileDialog) for a text file, adjusted.
    QString AskForTextFile(const QString& strDefault,
                           const std::function<void(QFileDialog&)>& adjust = {});

private:
    // What an action's state follows: each names one signal, whose slot recomputes the
    // states that depend on it.
    enum Follows : unsigned {
        kScanning = 1 << 0,   // a walk or read started or ended
        kResults = 1 << 1,    // results to use, a trash action to undo
        kComparing = 1 << 2,  // a comparison started or ended
        kBranch = 1 << 3,     // the tree's current item
        kHistory = 1 << 4,    // the places visited
        kShowFiles = 1 << 5,  // the Show Files option
        kToolBar = 1 << 6,    // the toolbar shown or hidden
        kStatusBar = 1 << 7,  // the status bar likewise
        kPie = 1 << 8,        // the pie's rings and their tint, chosen here only
        kColumns = 1 << 9,    // the size list's columns, chosen here only
    };
    struct Command {
        int command;
        const char* name;  // the id as the sources spell it: the action's object name
        unsigned follows;
        bool (*enabled)(const CCommands&);  // nullptr: always on
        bool (*checked)(const CCommands&);  // nullptr: not a check item
        void (*run)(CCommands&);            // nullptr: connected elsewhere, or not at all
    };
    static const std::vector<Command>& Table();
    // The View menu's choice of the pie alone (1) or with rings of the levels below.
    template <int levels>
    static Command RingsRow(const char* name);
    // The View menu's Columns: one extra column of the size list shown or not.
    template <unsigned extra>
    static Command ColumnRow(int command, const char* name);
    static const Command* Find(int command);
    // The states of the actions that follow what, from the state as it is now.
    void Follow(unsigned what);
    void Show(const Command& row, QAction& action) const;

    bool CanRescan() const;
    // The save dialog offering the path last stored under last, adjusted; the chosen path,
    // stored there, or empty when the user cancels.
    std::string AskSavePath(const platform::keys::StringKey& last,
                            const std::function<void(QFileDialog&)>& adjust);

    CMainFrame& m_frame;
    CTallymapDoc& m_doc;
    CTallymapView& m_tree;
    CScanController& m_controller;
    CCompareController& m_compare;
    CNavigation& m_navigation;
    CPrintJob& m_printJob;
    std::map<int, QAction*> m_actions;  // owned by the frame, as its QObject children
    std::unique_ptr<CFileManager> m_pFileManager;
};
