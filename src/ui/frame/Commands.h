#pragma once

#include "remote/RemoteScan.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <optional>
#include <string>
#include <vector>

class CFileManager;
class CMainFrame;
namespace platform::keys {
struct StringKey;
}  // namespace platform::keys
class CTallymapDoc;
class QAction;
class QFileDialog;
class QMenu;
class QPoint;
class QWidget;

// The commands of the menu, the toolbar, the accelerators and the right-click menu: one
// action per command id, the one enabling function, and the commands that are neither the
// window's nor a view's (Settings, Show Results, Save Results).
class CCommands {
public:
    CCommands(CMainFrame& frame, CTallymapDoc& doc);
    ~CCommands();

    // The action of a command, made once; nullptr for a command that has none.
    QAction* MakeAction(int command, const QString& text);
    QAction* Action(int command) const;

    bool CanUseResults() const;
    bool IsCommandEnabled(int command) const;
    // The one enabling function: run when the document's state changes and a menu opens.
    void UpdateCommandUI();
    void OnCommand(int command);

    // Commands the application handles (About, Print Setup): it returns true for those.
    void SetAppCommandHandler(std::function<bool(int)> handler);

    // Menu 104 with its items enabled as they show; for a folder entry of the results
    // (nEntry), the entry's own items follow after a separator.
    std::unique_ptr<QMenu> CreateContextMenu(int nEntry = -1);
    // Menu 104 at a point in screen coordinates; runs the chosen command.
    void ShowContextMenu(const QPoint& ptScreen, int nEntry = -1);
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
    void SaveResults();
    // Opens a scan file as a drive of its own and selects it; a message when it cannot.
    void OpenScanFile();
    void OpenScanFile(const std::string& path);
    // Several files picked at once: merged into one drive.
    void OpenScanFiles(const std::vector<std::string>& paths);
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
    // The save dialog offering the path last stored under last, adjusted; the chosen path,
    // stored there, or empty when the user cancels.
    std::string AskSavePath(const platform::keys::StringKey& last,
                            const std::function<void(QFileDialog&)>& adjust);

    CMainFrame& m_frame;
    CTallymapDoc& m_doc;
    std::map<int, QAction*> m_actions;  // owned by the frame, as its QObject children
    std::unique_ptr<CFileManager> m_pFileManager;
    std::function<bool(int)> m_fnAppCommand;
};
