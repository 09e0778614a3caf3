#include "FolderTreeModel.h"

#include "formats/NcduJson.h"
#include "fs/Drives.h"
#include "fs/FileSystem.h"
#include "res/QtConvert.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "res/WaitCursor.h"
#include "results/DisplayName.h"
#include "sys/OffThread.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

// A sub-folder read but not made a row yet: each piece is sorted out of the rest when it is
// taken, so a folder opened costs one piece's sorting, not all of it.
struct CFolderTreeModel::PendingChild {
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

// One row: its text is the display name, beside it the name as found, which is what paths
// are built from.
struct CFolderTreeModel::Node {
    Node* pParent = nullptr;
    int nRow = 0;
    Kind kind = Kind::Folder;
    std::string strFoundName;  // "C:" for a drive
    QString strText;
    QString strToolTip;
    unsigned nDriveType = 0;     // a drive's type, 0 for a folder
    bool bHasSubFolders = true;  // the arrow shown before the sub-folders are read
    bool bListed = false;        // sub-folders read (it was opened once)
    bool bListing = false;       // they are being read on another thread
    bool bQueued = false;        // opened; they are read once the opening has run its course
    std::vector<std::unique_ptr<Node>> children;
    std::vector<PendingChild> listPending;
    std::size_t nNextPending = 0;
    bool HasPending() const { return nNextPending < listPending.size(); }
};

namespace {

// How many siblings before the row have its name as found: a scan file may list several
// folders of one name, which the tree keeps in the file's order (CEntry::ordinal).
template <class Node>
std::uint32_t SameNamedBefore(const Node& node)
{
    std::uint32_t n = 0;
    if (!node.pParent)
        return 0;
    for (int i = 0; i < node.nRow; ++i)
        n += node.pParent->children[std::size_t(i)]->strFoundName == node.strFoundName;
    return n;
}

template <class Node>
platform::BranchPath BranchOf(const Node* node)
{
    std::vector<const Node*> chain;
    for (; node && node->pParent; node = node->pParent)
        chain.push_back(node);
    platform::BranchPath branch;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->kind == CFolderTreeModel::Kind::Drive)
            branch.letter = (*it)->strFoundName.empty() ? 0 : (*it)->strFoundName[0];
        else if ((*it)->kind == CFolderTreeModel::Kind::Folder)
            branch = branch.Child((*it)->strFoundName, SameNamedBefore(**it));
    }
    return branch;
}

}  // namespace

CFolderTreeModel::CFolderTreeModel(CTallymapDoc& doc, QObject* parent)
    : QAbstractItemModel(parent), m_doc(doc), m_pRoot(std::make_unique<Node>())
{
    m_pRoot->kind = Kind::Desktop;
}

CFolderTreeModel::~CFolderTreeModel() = default;

CFolderTreeModel::Node* CFolderTreeModel::NodeOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex CFolderTreeModel::IndexOf(const Node* node) const
{
    if (!node || node == m_pRoot.get())
        return {};
    return createIndex(node->nRow, 0, const_cast<Node*>(node));
}

QModelIndex CFolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = parent.isValid() ? NodeOf(parent) : m_pRoot.get();
    if (!node || column != 0 || row < 0 || row >= int(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[std::size_t(row)].get());
}

QModelIndex CFolderTreeModel::parent(const QModelIndex& child) const
{
    const Node* node = NodeOf(child);
    return node ? IndexOf(node->pParent) : QModelIndex();
}

int CFolderTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const Node* node = parent.isValid() ? NodeOf(parent) : m_pRoot.get();
    return node ? int(node->children.size()) : 0;
}

int CFolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool CFolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    const Node* node = parent.isValid() ? NodeOf(parent) : m_pRoot.get();
    if (!node)
        return false;
    if (node->kind == Kind::Desktop || node->bListed)
        return !node->children.empty() || node->HasPending();
    // An arrow standing in for the folders not read yet; one that turns out empty loses it.
    return node->bHasSubFolders;
}

QVariant CFolderTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* node = NodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->strText;
    case Qt::DecorationRole:
        if (node->kind == Kind::Desktop)
            return m_images[4];
        if (node->kind == Kind::Folder)
            return m_folderIcon;
        return node->nDriveType == kDriveScanFile ? m_images[1] : DriveImage(node->nDriveType);
    case Qt::ToolTipRole:
        return node->strToolTip.isEmpty() ? QVariant() : QVariant(node->strToolTip);
    default:
        return {};
    }
}

QVariant CFolderTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Hidden, yet a screen reader reads it as the column's name.
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Drives and Folders");
    return {};
}

Qt::ItemFlags CFolderTreeModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool CFolderTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const Node* node = NodeOf(parent);
    if (!node || node->kind == Kind::Desktop)
        return false;
    // Not for the waiting pieces of one read already: the view would take one at every layout
    // of the folder, and so all of them; it takes the next when the last row comes into view.
    return !node->bListed && !node->bListing && !node->bQueued;
}

void CFolderTreeModel::fetchMore(const QModelIndex& parent)
{
    Node* node = NodeOf(parent);
    if (!node)
        return;
    if (node->HasPending())
        AddPending(*node, kChildrenAtOnce);
    else
        ListLater(parent);
}

void CFolderTreeModel::ListLater(const QModelIndex& index)
{
    Node* node = NodeOf(index);
    if (!node || node->kind == Kind::Desktop || node->bListed || node->bListing || node->bQueued)
        return;
    // Read after the opening has run its course: a cascade ("*") then walks only what was
    // already read, instead of the whole disk.
    node->bQueued = true;
    const bool first = m_listQueue.empty();
    m_listQueue.emplace_back(index);
    if (first)
        QMetaObject::invokeMethod(this, &CFolderTreeModel::ListQueued, Qt::QueuedConnection);
}

void CFolderTreeModel::ListQueued()
{
    std::vector<QPersistentModelIndex> queue;
    queue.swap(m_listQueue);
    for (const QPersistentModelIndex& index : queue) {
        Node* node = NodeOf(index);
        if (!node)
            continue;  // gone with a Refresh
        node->bQueued = false;
        if (ListOnce(index, true) == Listing::NotReady)
            emit driveNotReady(index);
    }
}

void CFolderTreeModel::LoadImages()
{
    for (int i = 0; i < int(m_images.size()); ++i)
        m_images[std::size_t(i)] = res::Icon(res::IDI_REMOVABLE + i);
    m_folderIcon = QIcon();
    for (const int size : {16, 22, 32}) {
        m_folderIcon.addPixmap(m_images[5].pixmap(size), QIcon::Normal);
        m_folderIcon.addPixmap(m_images[6].pixmap(size), QIcon::Selected);
    }
}

const QIcon& CFolderTreeModel::DriveImage(unsigned nDriveType) const
{
    switch (nDriveType) {
    case platform::DRIVE_FIXED:
        return m_images[1];
    case platform::DRIVE_REMOTE:
        return m_images[2];
    case platform::DRIVE_CDROM:
        return m_images[3];
    default:  // removable, and every type without a picture of its own
        return m_images[0];
    }
}

void CFolderTreeModel::Clear()
{
    beginResetModel();
    m_pRoot->children.clear();
    m_listQueue.clear();
    endResetModel();
}

QModelIndex CFolderTreeModel::BuildRoots()
{
    beginResetModel();
    m_pRoot->children.clear();
    m_listQueue.clear();
    auto desktop = std::make_unique<Node>();
    desktop->pParent = m_pRoot.get();
    desktop->kind = Kind::Desktop;
    desktop->strText = QStringLiteral("Desktop");
    desktop->bListed = true;
    for (const platform::Drive& drive : platform::Drives().drives()) {
        std::unique_ptr<Node> node = MakeDrive(drive.letter);
        node->pParent = desktop.get();
        node->nRow = int(desktop->children.size());
        desktop->children.push_back(std::move(node));
    }
    m_pRoot->children.push_back(std::move(desktop));
    endResetModel();
    // Scans read from files: drives of their own, after the others.
    for (const CScanFileDrives::ScanFile& file : m_doc.ScanFileDrives().ScanFiles())
        AddScanFileDrive(file);
    return Desktop();
}

QModelIndex CFolderTreeModel::Desktop() const
{
    return m_pRoot->children.empty() ? QModelIndex() : IndexOf(m_pRoot->children.front().get());
}

std::unique_ptr<CFolderTreeModel::Node> CFolderTreeModel::MakeDrive(char letter) const
{
    auto node = std::make_unique<Node>();
    node->kind = Kind::Drive;
    node->strFoundName = std::string(1, letter) + ":";
    node->strText = FromBytes(node->strFoundName);
    node->nDriveType = platform::GetDriveType(node->strFoundName + "\\.");
    if (const platform::Drive* drive = platform::Drives().Find(letter)) {
        QString tip = FromBytes(drive->folder);
        if (!drive->fsType.empty())
            tip += QStringLiteral(" (%1)").arg(FromBytes(drive->fsType));
        node->strToolTip = PlainToolTip(tip);
    }
    return node;
}

QModelIndex CFolderTreeModel::AddScanFileDrive(const CScanFileDrives::ScanFile& file)
{
    Node* desktop = NodeOf(Desktop());
    if (!desktop)
        return {};
    auto node = std::make_unique<Node>();
    node->kind = Kind::Drive;
    node->strFoundName = std::string(1, file.letter) + ":";
    node->strText = FromBytes(node->strFoundName);
    node->nDriveType = kDriveScanFile;
    QString from = file.path == formats::kStandardInput ? QStringLiteral("standard input")
                                                        : QFile::decodeName(file.path.c_str());
    for (std::size_t i = 1; i < file.parts.size(); ++i)
        from += QStringLiteral(", ") + QFile::decodeName(file.parts[i].c_str());
    node->strToolTip =
        PlainToolTip(QStringLiteral("%1 (scan file of %2)").arg(from, FromBytes(file.rootPath)));
    // A remote folder is named as ssh and scp name one.
    if (!file.remote.empty())
        node->strToolTip = PlainToolTip(FromBytes(file.remote.Text()));
    const Node* added = node.get();
    std::vector<std::unique_ptr<Node>> one;
    one.push_back(std::move(node));
    InsertRows(*desktop, int(desktop->children.size()), std::move(one));
    return IndexOf(added);
}

QModelIndex CFolderTreeModel::Drive(char letter) const
{
    const Node* desktop = NodeOf(Desktop());
    if (!desktop)
        return {};
    for (const auto& drive : desktop->children)
        if (drive->kind == Kind::Drive && !drive->strFoundName.empty() &&
            drive->strFoundName[0] == letter)
            return IndexOf(drive.get());
    return {};
}

void CFolderTreeModel::RemoveDrives(std::uint32_t gone)
{
    Node* desktop = NodeOf(Desktop());
    if (!desktop)
        return;
    for (int i = int(desktop->children.size()) - 1; i >= 0; --i) {
        const Node& drive = *desktop->children[std::size_t(i)];
        if (drive.nDriveType != kDriveScanFile && (gone & (1u << (drive.strFoundName[0] - 'A'))))
            RemoveRow(*desktop, i);
    }
}

void CFolderTreeModel::AddDrives(std::uint32_t appeared)
{
    Node* desktop = NodeOf(Desktop());
    if (!desktop)
        return;  // the roots, when they come, are built from the map as it is then
    for (const platform::Drive& drive : platform::Drives().drives()) {
        if (!(appeared & (1u << (drive.letter - 'A'))))
            continue;
        // Before the first drive of a later letter, and before the scan files' drives.
        int at = 0;
        while (at < int(desktop->children.size())) {
            const Node& other = *desktop->children[std::size_t(at)];
            if (other.nDriveType == kDriveScanFile || other.strFoundName[0] > drive.letter)
                break;
            ++at;
        }
        std::vector<std::unique_ptr<Node>> one;
        one.push_back(MakeDrive(drive.letter));
        InsertRows(*desktop, at, std::move(one));
    }
}

void CFolderTreeModel::InsertRows(Node& parent, int at, std::vector<std::unique_ptr<Node>> nodes)
{
    if (nodes.empty())
        return;
    beginInsertRows(IndexOf(&parent), at, at + int(nodes.size()) - 1);
    for (auto& node : nodes)
        node->pParent = &parent;
    parent.children.insert(parent.children.begin() + at, std::make_move_iterator(nodes.begin()),
                           std::make_move_iterator(nodes.end()));
    for (std::size_t i = std::size_t(at); i < parent.children.size(); ++i)
        parent.children[i]->nRow = int(i);
    endInsertRows();
}

void CFolderTreeModel::RemoveRow(Node& parent, int row)
{
    beginRemoveRows(IndexOf(&parent), row, row);
    parent.children.erase(parent.children.begin() + row);
    for (std::size_t i = std::size_t(row); i < parent.children.size(); ++i)
        parent.children[i]->nRow = int(i);
    endRemoveRows();
}

bool CFolderTreeModel::IsDrive(const QModelIndex& index) const
{
    const Node* node = NodeOf(index);
    return node && node->kind == Kind::Drive;
}

bool CFolderTreeModel::IsFolder(const QModelIndex& index) const
{
    const Node* node = NodeOf(index);
    return node && node->kind == Kind::Folder;
}

std::string CFolderTreeModel::FoundName(const QModelIndex& index) const
{
    const Node* node = NodeOf(index);
    return node ? node->strFoundName : std::string();
}

bool CFolderTreeModel::IsListed(const QModelIndex& index) const
{
    const Node* node = NodeOf(index);
    return node && node->bListed;
}

bool CFolderTreeModel::IsListing(const QModelIndex& index) const
{
    const Node* node = NodeOf(index);
    return node && node->bListing;
}

bool CFolderTreeModel::HasPending(const QModelIndex& index) const
{
    const Node* node = NodeOf(index);
    return node && node->HasPending();
}

std::string CFolderTreeModel::Path(const QModelIndex& index) const
{
    std::vector<const std::string*> names;
    for (const Node* node = NodeOf(index); node && node->pParent; node = node->pParent)
        if (node->kind != Kind::Desktop)
            names.push_back(&node->strFoundName);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty())
            path += '\\';
        path += **it;
    }
    return path;
}

platform::BranchPath CFolderTreeModel::Branch(const QModelIndex& index) const
{
    return BranchOf(NodeOf(index));
}

QModelIndex CFolderTreeModel::Find(const platform::BranchPath& branch) const
{
    const Node* node = NodeOf(Drive(branch.letter));
    for (std::size_t i = 0; node && i < branch.names.size(); ++i) {
        std::uint32_t ordinal = branch.Ordinal(i);
        const Node* next = nullptr;
        for (const auto& child : node->children)
            if (child->strFoundName == branch.names[i] && ordinal-- == 0) {
                next = child.get();
                break;
            }
        node = next;
    }
    return IndexOf(node);
}

bool CFolderTreeModel::IsDriveReady(const QModelIndex& index) const
{
    const Node* node = NodeOf(index);
    if (!node || node->kind != Kind::Drive)
        return true;
    if (node->nDriveType == kDriveScanFile)
        return true;  // its folders are in the file
    if (node->nDriveType != platform::DRIVE_REMOVABLE && node->nDriveType != platform::DRIVE_CDROM)
        return true;
    return platform::PathExists(platform::BranchPath{node->strFoundName[0], {}});
}

CFolderTreeModel::Listing CFolderTreeModel::ListOnce(const QModelIndex& index, bool bInBackground)
{
    Node* node = NodeOf(index);
    if (!node || node->kind == Kind::Desktop || node->bListed)
        return Listing::Done;
    if (!IsDriveReady(index))
        return Listing::NotReady;
    const platform::BranchPath path = BranchOf(node);
    if (bInBackground && !m_doc.ScanFileDrives().FindScanFile(path.letter)) {
        if (node->bListing)
            return Listing::Later;
        // Opened here, where the drive map may be read; only the folder's own reading goes
        // to the other thread. The answer finds its row again only if it is still there.
        auto folder =
            std::make_shared<platform::UniqueFd>(std::move(platform::OpenFolder(path).fd));
        node->bListing = true;
        const platform::ScanOptions options = m_doc.Options().m_scan;
        platform::RunOffThread(
            this,
            [folder, options] {
                std::vector<PendingChild> children;
                for (std::string& name : platform::ListSubFolders(std::move(*folder), options))
                    AddPendingChild(children, std::move(name), false, false);
                return children;
            },
            [this, row = QPersistentModelIndex(index)](std::vector<PendingChild> children) {
                OnChildrenListed(row, std::move(children));
            });
        return Listing::Later;
    }
    CWaitCursor wait;
    ListNow(*node);
    return Listing::Done;
}

void CFolderTreeModel::ListNow(Node& node)
{
    const platform::BranchPath path = BranchOf(&node);
    std::vector<PendingChild> children;
    // A scan file's folders come from the file, the others from the disk; whether a folder
    // of the disk has sub-folders is asked only when it becomes a row.
    if (std::optional<std::vector<platform::SubFolder>> listed =
            m_doc.ScanFileDrives().ListScanFileFolder(path)) {
        for (platform::SubFolder& sub : *listed)
            AddPendingChild(children, std::move(sub.name), true, sub.hasSubFolders);
    } else {
        for (std::string& name : platform::ListSubFolders(path, m_doc.Options().m_scan))
            AddPendingChild(children, std::move(name), false, false);
    }
    TakeChildren(node, std::move(children));
}

void CFolderTreeModel::AddPendingChild(std::vector<PendingChild>& children, std::string name,
                                       bool bKnown, bool bHasSubFolders)
{
    // Alphabetical by the shown text, case aside; names that compare equal keep the
    // listing's order.
    QString key = FromBytes(DisplayName(name)).toCaseFolded();
    children.push_back(
        {std::move(name), std::move(key), std::uint32_t(children.size()), bKnown, bHasSubFolders});
}

void CFolderTreeModel::TakeChildren(Node& node, std::vector<PendingChild> children)
{
    node.listPending = std::move(children);
    node.nNextPending = 0;
    node.bListing = false;
    node.bListed = true;
    AddPending(node, kChildrenAtOnce);
    // A folder that turned out empty (or unreadable) loses its arrow.
    const QModelIndex index = IndexOf(&node);
    emit dataChanged(index, index);
}

void CFolderTreeModel::OnChildrenListed(const QPersistentModelIndex& index,
                                        std::vector<PendingChild> children)
{
    // Gone with a Refresh, or read meanwhile by the program's own opening.
    Node* node = NodeOf(index);
    if (!node || node->bListed || !node->bListing)
        return;
    TakeChildren(*node, std::move(children));
}

std::unique_ptr<CFolderTreeModel::Node> CFolderTreeModel::MakeFolder(
    const std::string& strFoundName, bool bHasSubFolders) const
{
    auto node = std::make_unique<Node>();
    node->kind = Kind::Folder;
    node->strFoundName = strFoundName;
    node->strText = FromBytes(DisplayName(strFoundName));
    node->bHasSubFolders = bHasSubFolders;
    return node;
}

void CFolderTreeModel::AddPending(Node& node, std::size_t count)
{
    const std::size_t begin = node.nNextPending;
    const std::size_t end = std::min(node.listPending.size(), begin + count);
    if (begin >= end)
        return;
    const auto first = node.listPending.begin();
    std::partial_sort(first + std::ptrdiff_t(begin), first + std::ptrdiff_t(end),
                      node.listPending.end());
    std::vector<std::string> unknown;
    for (std::size_t i = begin; i < end; ++i)
        if (!node.listPending[i].bKnown)
            unknown.push_back(node.listPending[i].strFoundName);
    const std::vector<bool> have =
        unknown.empty()
            ? std::vector<bool>()
            : platform::HaveSubFolders(BranchOf(&node), unknown, m_doc.Options().m_scan);
    std::vector<std::unique_ptr<Node>> rows;
    rows.reserve(end - begin);
    std::size_t next = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const PendingChild& child = node.listPending[i];
        rows.push_back(
            MakeFolder(child.strFoundName, child.bKnown ? child.bHasSubFolders : have[next++]));
    }
    node.nNextPending = end;
    if (!node.HasPending()) {
        node.listPending.clear();
        node.listPending.shrink_to_fit();
        node.nNextPending = 0;
    }
    InsertRows(node, int(node.children.size()), std::move(rows));
}

QModelIndex CFolderTreeModel::FolderChild(const QModelIndex& parent,
                                          const std::string& strFoundName, std::uint32_t ordinal)
{
    Node* node = NodeOf(parent);
    if (!node)
        return {};
    // Children of one name are in the listing's order: the ordinal-th is the one.
    for (const auto& child : node->children)
        if (child->kind == Kind::Folder && child->strFoundName == strFoundName && ordinal-- == 0)
            return IndexOf(child.get());
    // Made a row with every waiting one that comes before it. The waiting ones are in no
    // order; those of this name count in the listing's.
    const auto begin = node->listPending.begin() + std::ptrdiff_t(node->nNextPending);
    std::vector<const PendingChild*> named;
    for (auto it = begin; it != node->listPending.end(); ++it)
        if (it->strFoundName == strFoundName)
            named.push_back(&*it);
    if (ordinal >= named.size())
        return {};
    std::sort(named.begin(), named.end(),
              [](const auto* a, const auto* b) { return a->nListed < b->nListed; });
    const PendingChild& wanted = *named[ordinal];
    const auto before = std::count_if(begin, node->listPending.end(),
                                      [&wanted](const PendingChild& c) { return c < wanted; });
    AddPending(*node, std::size_t(before) + 1);
    return node->children.empty() ? QModelIndex() : IndexOf(node->children.back().get());
}

void CFolderTreeModel::InsertFolder(Node& parent, const std::string& strFoundName)
{
    const QString key = FromBytes(DisplayName(strFoundName)).toCaseFolded();
    int at = 0;
    while (at < int(parent.children.size()) &&
           QString::compare(parent.children[std::size_t(at)]->strText.toCaseFolded(), key) <= 0)
        ++at;
    const bool bHasSubFolders =
        platform::HasSubFolders(BranchOf(&parent).Child(strFoundName), m_doc.Options().m_scan);
    std::vector<std::unique_ptr<Node>> one;
    one.push_back(MakeFolder(strFoundName, bHasSubFolders));
    InsertRows(parent, at, std::move(one));
}

void CFolderTreeModel::PutBackChild(const QModelIndex& parent, const std::string& strFoundName)
{
    Node* node = NodeOf(parent);
    if (!node || !node->bListed || FolderChild(parent, strFoundName).isValid())
        return;
    AddFound(*node, strFoundName);
    emit dataChanged(parent, parent);
}

void CFolderTreeModel::AddFound(Node& parent, const std::string& strFoundName)
{
    std::vector<PendingChild> one;
    AddPendingChild(one, strFoundName, false, false);
    // Past the last row while some still wait: taken with them, in the listing's order, as
    // they come into view; else a row now, in its place.
    if (parent.HasPending() && !parent.children.empty() &&
        QString::compare(parent.children.back()->strText.toCaseFolded(), one.front().strKey) < 0) {
        one.front().nListed = std::uint32_t(parent.listPending.size());
        parent.listPending.push_back(std::move(one.front()));
        return;
    }
    InsertFolder(parent, strFoundName);
}

void CFolderTreeModel::RemoveFolder(const platform::BranchPath& path)
{
    if (path.names.empty())
        return;
    const QModelIndex parent = Find(path.Parent());
    Node* node = NodeOf(parent);
    if (!node)
        return;
    const std::string& name = path.names.back();
    std::uint32_t ordinal = path.Ordinal(path.names.size() - 1);
    for (int i = 0; i < int(node->children.size()); ++i)
        if (node->children[std::size_t(i)]->strFoundName == name && ordinal-- == 0) {
            RemoveRow(*node, i);
            emit dataChanged(parent, parent);  // its last one gone: no arrow
            return;
        }
    const auto begin = node->listPending.begin() + std::ptrdiff_t(node->nNextPending);
    const auto it = std::find_if(begin, node->listPending.end(),
                                 [&name](const PendingChild& c) { return c.strFoundName == name; });
    if (it != node->listPending.end())
        node->listPending.erase(it);
}

void CFolderTreeModel::ReadAgain(const QModelIndex& index)
{
    Node* top = NodeOf(index);
    if (!top || top->kind == Kind::Desktop)
        return;
    // A scan file's folders are those of the file, which a ReScan reads as the document does.
    if (m_doc.ScanFileDrives().FindScanFile(BranchOf(top).letter))
        return;
    CWaitCursor wait;
    std::vector<Node*> stack{top};
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        // One never read lists what is there when opened; one being read gets it from there.
        if (!node->bListed || node->bListing)
            continue;
        MatchListing(*node, platform::ListSubFolders(BranchOf(node), m_doc.Options().m_scan));
        for (const auto& child : node->children)
            stack.push_back(child.get());
    }
}

void CFolderTreeModel::MatchListing(Node& node, const std::vector<std::string>& names)
{
    const std::set<std::string> found(names.begin(), names.end());
    for (int i = int(node.children.size()) - 1; i >= 0; --i)
        if (!found.count(node.children[std::size_t(i)]->strFoundName))
            RemoveRow(node, i);
    const auto begin = node.listPending.begin() + std::ptrdiff_t(node.nNextPending);
    node.listPending.erase(
        std::remove_if(begin, node.listPending.end(),
                       [&found](const PendingChild& c) { return !found.count(c.strFoundName); }),
        node.listPending.end());
    // Those not read yet may have had their first sub-folder made, or their last removed.
    std::vector<std::string> unread;
    std::vector<Node*> unreadRows;
    for (const auto& child : node.children)
        if (!child->bListed && !child->bListing) {
            unread.push_back(child->strFoundName);
            unreadRows.push_back(child.get());
        }
    if (!unread.empty()) {
        const std::vector<bool> have =
            platform::HaveSubFolders(BranchOf(&node), unread, m_doc.Options().m_scan);
        for (std::size_t i = 0; i < unreadRows.size() && i < have.size(); ++i)
            if (unreadRows[i]->bHasSubFolders != have[i]) {
                unreadRows[i]->bHasSubFolders = have[i];
                const QModelIndex row = IndexOf(unreadRows[i]);
                emit dataChanged(row, row);
            }
    }
    std::set<std::string> known;
    for (const auto& child : node.children)
        known.insert(child->strFoundName);
    for (auto it = node.listPending.begin() + std::ptrdiff_t(node.nNextPending);
         it != node.listPending.end(); ++it)
        known.insert(it->strFoundName);
    for (const std::string& name : names)
        if (known.insert(name).second)
            AddFound(node, name);
    if (!node.HasPending()) {
        node.listPending.clear();
        node.nNextPending = 0;
    }
    const QModelIndex index = IndexOf(&node);
    emit dataChanged(index, index);
}
