#pragma once

#include <QEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "document/ScanFileDrives.h"
#include "document/TallymapDoc.h"
#include "fs/BranchPath.h"
#include "fs/Drives.h"
#include "fs/MountWatcher.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CViewHost;

// The record each drive and folder item carries. It lives in the item, so it goes with it.
// The drive type of a scan read from a file, beside the system's drive types.
inline constexpr unsigned kDriveScanFile = 100;

struct FOLDERINFO {
    bool bIsDrive = false;
    bool bListed = false;     // sub-folders read (the item was expanded once)
    unsigned nDriveType = 0;  // the drive's type for a drive item, 0 for a folder
};

// A drive or folder item: its text is the display name, beside it the name as found,
// which is what paths are built from.
class CFolderItem : public QTreeWidgetItem {
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 1;
    CFolderItem(QTreeWidgetItem* parent, const std::string& strFoundName, const FOLDERINFO& info);

    FOLDERINFO m_info;
    std::string m_strFoundName;  // "C:" for a drive

    // Sub-folders read but not made into items yet: a folder of many becomes items a piece
    // at a time, as they come into view; each piece is sorted out of the rest when it is
    // taken, so a folder opened costs one piece's sorting, not all of it.
    struct PendingChild {
        std::string strFoundName;
        QString strKey;         // the shown text, case-folded: what the order goes by
        std::uint32_t nListed;  // its place in the listing, for names that fold alike
        bool bKnown = false;    // whether it has sub-folders is known (a scan file says)
        bool bHasSubFolders = false;
        bool operator<(const PendingChild& other) const
        {
            const int c = QString::compare(strKey, other.strKey);
            return c < 0 || (c == 0 && nListed < other.nListed);
        }
    };
    std::vector<PendingChild> m_listPending;
    std::size_t m_nNextPending = 0;
    bool m_bListing = false;  // its sub-folders are being read on another thread
    bool HasPending() const { return m_nNextPending < m_listPending.size(); }
};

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

// UM_PIEPICK and UM_GRIDPICK: "select this child of the branch". The item travels as a
// persistent index, so a pick that arrives after Refresh finds nothing instead of a freed item.
class CPickEvent : public QEvent {
public:
    CPickEvent(int nMsg, const QModelIndex& item);
    int Message() const;
    QPersistentModelIndex m_item;
};

// The folder tree: "Desktop", the drives and, read as they are opened, their folders. It
// shows folders and reports the user's choice of a drive or folder as the branch; what is
// then shown is the controller's business.
class CTallymapView : public QTreeWidget {
    Q_OBJECT
public:
    CTallymapView(CViewHost& host, CTallymapDoc& doc, QWidget* parent = nullptr);
    ~CTallymapView() override;

    void OnInitialUpdate();
    void OnTimer(int nIDEvent);
    void BuildRoots();

    // "" for "Desktop", "C:" for a drive, C:\Data\Photos for a folder: the names as
    // found, since the file system tells case apart.
    std::string GetItemPath(const QTreeWidgetItem* hItem) const;
    // The same item by its names as found, which is what is opened.
    platform::BranchPath GetItemBranch(const QTreeWidgetItem* hItem) const;
    // The drive item of a scan file the document has opened, after the other drives.
    QTreeWidgetItem* AddScanFileDrive(const CScanFileDrives::ScanFile& file);
    // Builds the roots afresh from the drives as they are now; the items read so far go.
    void RefreshTree();
    // A sub-folder that came back (Undo Move to Trash) gets its item again, in its place
    // among the others; a folder never listed lists it when opened.
    void PutBackChild(QTreeWidgetItem* hParent, const std::string& strFoundName);
    // After a whole scan of the item's folder: its sub-folder items are those the scan found
    // (names as found), the ones gone since removed and the new ones added in their places.
    void MatchChildren(QTreeWidgetItem* hParent, const std::vector<std::string>& names);

    // Opens the item now, reading its sub-folders first if they were never read; false
    // when it cannot be opened (a drive without media).
    bool ExpandItem(QTreeWidgetItem* hItem);
    // Opens the item as a click on its arrow does: its sub-folders are read on another
    // thread and show when they are there.
    void ExpandItemLater(QTreeWidgetItem* hItem);

    // The folder child of parent whose name as found is strFoundName (the ordinal-th of
    // several, as CEntry::ordinal says), made into an item first if it was still waiting;
    // nullptr for none.
    QTreeWidgetItem* FolderChild(QTreeWidgetItem* parent, const std::string& strFoundName,
                                 std::uint32_t ordinal = 0);
    // How many waiting sub-folders become items at a time: a piece costs less than a frame.
    static constexpr std::size_t kChildrenAtOnce = 256;

    // Finds the folder child of the selected item whose name as found is foundName
    // (opening the item first) and posts nMsg for it; nothing when there is no such child,
    // none is named (a pseudo-entry's pick only opens the item) or a scan runs
    // (PickTreeChild.cpp).
    // ordinal: which of the children of that name, as CEntry::ordinal says.
    void PickTreeChild(const std::optional<std::string>& foundName, int nMsg,
                       std::uint32_t ordinal = 0);
    void OnPickChild(const CPickEvent& pick);

    QTreeWidgetItem* Desktop() const { return m_hDesktop; }
    const QIcon& Image(int index) const { return m_images.at(size_t(index)); }
    bool IsInitialized() const { return m_bInitialized; }

    static constexpr int kRootsDelayMs = 100;

    // Drives that came and went without a Refresh: the letters that went lose their items
    // (the selection leaves them for "Desktop"), those that appeared get theirs in letter
    // order; every other item stays as it was, open or closed.
    void UpdateDriveItems(const platform::DriveChanges& changes);

signals:
    // "Desktop" and the drives are there (at start-up and after Refresh).
    void rootsBuilt();
    // The user (or the program, through the selection) made a drive or folder the branch.
    void branchSelected(const platform::BranchPath& branch);
    // The user clicked the item that was already the branch.
    void branchClickedAgain(const platform::BranchPath& branch);
    // The drive map followed the mount table (changes: which letters); the tree shows it.
    void drivesChanged(const platform::DriveChanges& changes);

protected:
    bool event(QEvent* e) override;
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    // The selected item's row whole above the horizontal scroll bar, its icon and name in
    // the width; queued, as the layout (and the scroll bar) settle first.
    void ScrollCurrentIntoView();
    void QueueScrollCurrentIntoView();
    bool OnSelChanging(const QModelIndex& target) const;
    void OnSelChanged(QTreeWidgetItem* current);
    void OnItemExpanded(QTreeWidgetItem* item);
    void ExpandPending();
    // Reads the item's sub-folders when that has not been done; false when the item is a
    // drive without media (the message has then been shown).
    // bInBackground: a folder of the disk is read on another thread.
    bool ListItemOnce(QTreeWidgetItem* item, bool bInBackground = false);
    // The sub-folders read on another thread have arrived for the item at index.
    void OnChildrenListed(const QPersistentModelIndex& index,
                          std::vector<CFolderItem::PendingChild> children);
    bool IsDriveReady(const CFolderItem& item) const;
    void FillChildren(CFolderItem& item);
    // The names, each with its key for the order; on any thread.
    static void AddPending(std::vector<CFolderItem::PendingChild>& children, std::string name,
                           bool bKnown, bool bHasSubFolders);
    // The first piece of children as items of item.
    void TakeChildren(CFolderItem& item, std::vector<CFolderItem::PendingChild> children);
    // Makes up to count more of item's waiting sub-folders into items.
    void AddPendingChildren(CFolderItem& item, std::size_t count);
    // The next piece of every opened folder whose last item is in view, and again at the
    // next turn of the event loop while there is one.
    void FetchVisible();
    void QueueFetchVisible();
    void AddPlaceholder(QTreeWidgetItem* hItem);
    const QIcon& DriveImage(unsigned nDriveType) const;

    // Lets the program's own selection changes through the gate.
    class ProgramSelection;

    CViewHost& m_host;
    CTallymapDoc& m_doc;
    bool m_bInitialized = false;
    std::array<QIcon, 9> m_images;  // icons 300..308
    QIcon m_folderIcon;             // 305, and 306 while selected
    bool m_bRefreshing = false;
    QTreeWidgetItem* m_hDesktop = nullptr;
    QTimer m_timerRoots;
    int m_nProgramSelection = 0;
    std::vector<QPersistentModelIndex> m_pendingExpansions;
    QTreeWidgetItem* m_pPressedCurrent = nullptr;
    bool m_bFetchQueued = false;  // the current item when the button went down

    // The drive item of a letter of the map, with its arrow, not yet in the tree.
    CFolderItem* MakeDriveItem(char letter, const platform::DriveTable& drives);
    // The mount table settled after a change: the map and the tree follow it, unless a scan
    // or a modal box is open, which the change then waits for.
    void OnMountsChanged();
    platform::MountWatcher m_mountWatcher;
};
