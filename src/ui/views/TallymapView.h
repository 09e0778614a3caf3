#pragma once

#include <QEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeView>

#include "document/ScanFileDrives.h"
#include "document/TallymapDoc.h"
#include "fs/BranchPath.h"
#include "fs/Drives.h"
#include "fs/FolderLocation.h"
#include "fs/MountWatcher.h"
#include "views/FolderTreeModel.h"

#include <functional>
#include <optional>
#include <string>

class CViewHost;

// Vetoes every change of the current item and the selection the view does not allow,
// whichever way it comes (mouse, keys, the program's own calls).
class CSelectionGate : public QItemSelectionModel {
    Q_OBJECT
public:
    // allow is asked about the index that would become current (invalid: none).
    CSelectionGate(QAbstractItemModel* model, std::function<bool(const QModelIndex&)> allow,
                   QObject* parent);

    void setCurrentIndex(const QModelIndex& index,
                         QItemSelectionModel::SelectionFlags command) override;
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection,
                QItemSelectionModel::SelectionFlags command) override;
    void clearCurrentIndex() override;
    void clear() override;

    // Lets every change through from now on: the view is being torn down and nothing
    // behind it may be asked any more.
    void AllowAll();

private:
    bool SelectsCurrentOnly(const QItemSelection& selection,
                            QItemSelectionModel::SelectionFlags command) const;

    std::function<bool(const QModelIndex&)> m_fnAllow;
};

// UM_PIEPICK and UM_GRIDPICK: "select this child of the branch". The row travels as a
// persistent index, so a pick that arrives after Refresh finds nothing instead of another row.
class CPickEvent : public QEvent {
public:
    CPickEvent(int nMsg, const QModelIndex& item);
    int Message() const;
    QPersistentModelIndex m_item;
};

// The folder tree: "Desktop", the drives and, read as they are opened, their folders
// (CFolderTreeModel). It shows folders and reports the user's choice of a drive or folder as
// the branch; what is then shown is the controller's business.
class CTallymapView : public QTreeView {
    Q_OBJECT
public:
    CTallymapView(CViewHost& host, CTallymapDoc& doc, QWidget* parent = nullptr);
    ~CTallymapView() override;

    void OnInitialUpdate();
    void OnTimer(int nIDEvent);
    void BuildRoots();

    CFolderTreeModel& Model() const { return *m_pModel; }

    // "" for "Desktop", "C:" for a drive, C:\Data\Photos for a folder: the names as
    // found, since the file system tells case apart.
    std::string GetItemPath(const QModelIndex& index) const;
    // The same row by its names as found, which is what is opened.
    platform::BranchPath GetItemBranch(const QModelIndex& index) const;
    // The place of a drive or folder; nothing for "Desktop" or no row.
    std::optional<platform::FolderLocation> LocationOf(const QModelIndex& index) const;
    // The drive of a scan file the document has opened, after the other drives.
    QModelIndex AddScanFileDrive(const CScanFileDrives::ScanFile& file);

    // Opens the row now, reading its sub-folders first if they were never read; false
    // when it cannot be opened (a drive without media).
    bool ExpandItem(const QModelIndex& index);
    // Opens the row as a click on its arrow does: its sub-folders are read on another
    // thread and show when they are there.
    void ExpandItemLater(const QModelIndex& index);

    // The folder child of parent whose name as found is strFoundName (the ordinal-th of
    // several, as CEntry::ordinal says), made a row first if it was still waiting;
    // invalid for none.
    QModelIndex FolderChild(const QModelIndex& parent, const std::string& strFoundName,
                            std::uint32_t ordinal = 0);
    static constexpr std::size_t kChildrenAtOnce = CFolderTreeModel::kChildrenAtOnce;

    // Finds the folder child of the selected row whose name as found is foundName
    // (opening the row first) and posts nMsg for it; nothing when there is no such child,
    // none is named (a pseudo-entry's pick only opens the row) or a scan runs
    // (PickTreeChild.cpp).
    // ordinal: which of the children of that name, as CEntry::ordinal says.
    void PickTreeChild(const std::optional<std::string>& foundName, int nMsg,
                       std::uint32_t ordinal = 0);
    void OnPickChild(const CPickEvent& pick);

    // Invalid until the roots are built (at start-up, after a timer).
    QModelIndex Desktop() const { return m_pModel->Desktop(); }
    bool HasRoots() const { return Desktop().isValid(); }
    // The drive row of letter; invalid for none.
    QModelIndex DriveIndex(char letter) const { return m_pModel->Drive(letter); }
    // A drive or folder is selected, not "Desktop".
    bool HasBranchSelected() const;
    const QIcon& Image(int index) const { return m_pModel->Image(index); }
    bool IsInitialized() const { return m_bInitialized; }

    static constexpr int kRootsDelayMs = 100;

    // Drives that came and went without a Refresh: the letters that went lose their rows
    // (the selection leaves them for "Desktop"), those that appeared get theirs in letter
    // order; every other row stays as it was, open or closed.
    void UpdateDriveItems(const platform::DriveChanges& changes);

public slots:
    // Refresh: the roots built afresh from the drives as they are now, and every folder read
    // afresh; those that were open and are still there open again, the selection on
    // "Desktop".
    void RefreshTree();
    // A scan file or remote folder opened as a drive: its row joins the tree, selected and
    // open.
    void ShowOpenedDrive(const CScanFileDrives::ScanFile& file);
    // After a whole scan of the disk: every folder read at or below the branch is read again,
    // so one removed since goes and one added comes; what was open stays open.
    void ReadAgainBelow(const platform::BranchPath& branch);
    // A folder removed (Move to Trash, Delete Permanently) loses its row.
    void RemoveFolder(const platform::BranchPath& path);
    // A folder back from the trash gets its row again when its parent was read.
    void PutBackFolder(const platform::BranchPath& path);

signals:
    // "Desktop" and the drives are there (at start-up and after Refresh).
    void rootsBuilt();
    // The user (or the program, through the selection) made a drive or folder the branch.
    void branchSelected(const platform::BranchPath& branch);
    // The user clicked the row that was already the branch.
    void branchClickedAgain(const platform::BranchPath& branch);
    // The drive map followed the mount table (changes: which letters); the tree shows it.
    void drivesChanged(const platform::DriveChanges& changes);

protected:
    bool event(QEvent* e) override;
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    // The selected row whole above the horizontal scroll bar, its icon and name in the
    // width; queued, as the layout (and the scroll bar) settle first.
    void ScrollCurrentIntoView();
    void QueueScrollCurrentIntoView();
    bool OnSelChanging(const QModelIndex& target) const;
    void OnSelChanged(const QModelIndex& current);
    void OnDriveNotReady(const QModelIndex& drive);
    // Runs change, which may take rows away; when the selected one goes, the selection moves
    // to branch without choosing it as the branch.
    void KeepSelectionThrough(const platform::BranchPath& branch,
                              const std::function<void()>& change);
    // The next piece of every opened folder whose last row is in view, and again at the
    // next turn of the event loop while there is one.
    void FetchVisible();
    void QueueFetchVisible();

    // Lets the program's own selection changes through the gate.
    class ProgramSelection;

    CViewHost& m_host;
    CTallymapDoc& m_doc;
    CFolderTreeModel* m_pModel;  // owned as a child
    bool m_bInitialized = false;
    bool m_bQuiet = false;  // the program moves the selection: no branch is chosen by it
    QTimer m_timerRoots;
    int m_nProgramSelection = 0;
    QPersistentModelIndex m_pressedCurrent;  // the current row when the button went down
    bool m_bFetchQueued = false;

    // The mount table settled after a change: the map and the tree follow it, unless a scan
    // or a modal box is open, which the change then waits for.
    void OnMountsChanged();
    platform::MountWatcher m_mountWatcher;
};
