#pragma once

#include "document/ScanFileDrives.h"
#include "document/TallymapDoc.h"
#include "fs/BranchPath.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The drive type of a scan read from a file, beside the system's drive types.
inline constexpr unsigned kDriveScanFile = 100;

// The folder tree's rows: "Desktop", below it the drives (those of the disk in letter order,
// then the scan files' and remote folders'), below each drive its folders. A folder's
// sub-folders are read when it is first opened (fetchMore), those of the disk on another
// thread; a folder of many becomes rows a piece at a time, as they come into view.
class CFolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind { Desktop, Drive, Folder };
    // What ListOnce did: the sub-folders are rows (or were already), they come from another
    // thread, or the drive has no media.
    enum class Listing { Done, Later, NotReady };

    // How many waiting sub-folders become rows at a time: a piece costs less than a frame.
    static constexpr std::size_t kChildrenAtOnce = 256;

    explicit CFolderTreeModel(CTallymapDoc& doc, QObject* parent = nullptr);
    ~CFolderTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    // A drive or folder never read.
    bool canFetchMore(const QModelIndex& parent) const override;
    // For one never read, ListLater; for one with sub-folders still waiting to be rows (the
    // view asks when its last row comes into view), the next piece of them.
    void fetchMore(const QModelIndex& parent) override;
    // Reads the sub-folders of a drive or folder just opened once the opening has run its
    // course, those of the disk on another thread; driveNotReady when it has no media.
    void ListLater(const QModelIndex& index);

    // Icons 300..308; a folder shows image 5, and image 6 while it is selected.
    void LoadImages();
    const QIcon& Image(int index) const { return m_images.at(std::size_t(index)); }

    // "Desktop" and its drives from the drive map as it is now and the document's scan
    // files; the rows there were go first.
    QModelIndex BuildRoots();
    // No rows at all, and nothing read so far.
    void Clear();
    // Invalid until the roots are built.
    QModelIndex Desktop() const;
    // The drive of a scan file the document has opened, after the other drives.
    QModelIndex AddScanFileDrive(const CScanFileDrives::ScanFile& file);
    // The drive row of letter, of the disk or of a scan file.
    QModelIndex Drive(char letter) const;
    // Drives of the disk that went (bits by letter) lose their rows; those that appeared get
    // theirs in letter order, before the scan files' drives.
    void RemoveDrives(std::uint32_t gone);
    void AddDrives(std::uint32_t appeared);

    bool IsDrive(const QModelIndex& index) const;
    bool IsFolder(const QModelIndex& index) const;
    // "C:" for a drive, the name as the listing gave it for a folder, "" for "Desktop".
    std::string FoundName(const QModelIndex& index) const;
    bool IsListed(const QModelIndex& index) const;   // its sub-folders were read
    bool IsListing(const QModelIndex& index) const;  // they are being read on another thread
    bool HasPending(const QModelIndex& index) const;
    // "" for "Desktop", "C:" for a drive, C:\Data\Photos for a folder: names as found.
    std::string Path(const QModelIndex& index) const;
    // The same by its names as found (with which of several of one name), what is opened.
    platform::BranchPath Branch(const QModelIndex& index) const;
    // The row at branch among the rows there are: nothing is read on the way.
    QModelIndex Find(const platform::BranchPath& branch) const;

    // False for a removable drive or a CD drive without media.
    bool IsDriveReady(const QModelIndex& index) const;
    // Reads the sub-folders when that has not been done; bInBackground: a folder of the
    // disk is read on another thread.
    Listing ListOnce(const QModelIndex& index, bool bInBackground = false);
    // The folder child of parent whose name as found is strFoundName (the ordinal-th of
    // several, as CEntry::ordinal says), made a row first if it was still waiting.
    QModelIndex FolderChild(const QModelIndex& parent, const std::string& strFoundName,
                            std::uint32_t ordinal = 0);

    // A folder that came back (Undo Move to Trash) gets its row again, in its place among
    // the others; a folder never read reads it when opened.
    void PutBackChild(const QModelIndex& parent, const std::string& strFoundName);
    // A folder removed from the disk loses its row, or its place among those waiting.
    void RemoveFolder(const platform::BranchPath& path);
    // Every folder read at or below index is read again from the disk: the sub-folders gone
    // lose their rows, new ones get theirs in their places, the others stay as they are
    // (and so stay open).
    void ReadAgain(const QModelIndex& index);

signals:
    // A drive opened without media: it stays closed; the view says so.
    void driveNotReady(const QModelIndex& drive);

private:
    struct PendingChild;
    struct Node;

    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const Node* node) const;
    std::unique_ptr<Node> MakeDrive(char letter) const;
    void InsertRows(Node& parent, int at, std::vector<std::unique_ptr<Node>> nodes);
    void RemoveRow(Node& parent, int row);
    void ListNow(Node& node);
    void TakeChildren(Node& node, std::vector<PendingChild> children);
    void OnChildrenListed(const QPersistentModelIndex& index, std::vector<PendingChild> children);
    void AddPending(Node& node, std::size_t count);
    void InsertFolder(Node& parent, const std::string& strFoundName);
    // A sub-folder found since parent was read: a row, or one of those waiting.
    void AddFound(Node& parent, const std::string& strFoundName);
    void MatchListing(Node& node, const std::vector<std::string>& names);
    void ListQueued();
    std::unique_ptr<Node> MakeFolder(const std::string& strFoundName, bool bHasSubFolders) const;
    const QIcon& DriveImage(unsigned nDriveType) const;
    // The names, each with its key for the order; on any thread.
    static void AddPendingChild(std::vector<PendingChild>& children, std::string name, bool bKnown,
                                bool bHasSubFolders);

    CTallymapDoc& m_doc;
    std::unique_ptr<Node> m_pRoot;  // holds "Desktop"; never shown itself
    std::array<QIcon, 9> m_images;
    QIcon m_folderIcon;
    std::vector<QPersistentModelIndex> m_listQueue;  // opened, to be read
};
