#include "TallymapView.h"

#include "document/ScanFileDrives.h"
#include "document/TallymapDoc.h"
#include "formats/NcduJson.h"
#include "fs/Drives.h"
#include "fs/FileSystem.h"
#include "res/PainterState.h"
#include "res/QtConvert.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "res/WaitCursor.h"
#include "results/DisplayName.h"
#include "settings/ProfileKeys.h"
#include "views/ViewHost.h"

#include <QApplication>
#include <QFile>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPointer>
#include <QScrollBar>
#include <QThreadPool>

#include <algorithm>
#include <set>
#include <utility>

namespace {

CFolderItem* AsFolder(QTreeWidgetItem* item)
{
    return item && item->type() == CFolderItem::kType ? static_cast<CFolderItem*>(item) : nullptr;
}

const CFolderItem* AsFolder(const QTreeWidgetItem* item)
{
    return item && item->type() == CFolderItem::kType ? static_cast<const CFolderItem*>(item)
                                                      : nullptr;
}

// How many siblings before the item have its name as found: a scan file may list several
// folders of one name, which the tree keeps in the file's order (CEntry::ordinal).
std::uint32_t SameNamedBefore(const CFolderItem& item)
{
    std::uint32_t n = 0;
    const QTreeWidgetItem* parent = item.parent();
    if (!parent)
        return 0;
    for (int i = 0, at = parent->indexOfChild(const_cast<CFolderItem*>(&item)); i < at; ++i)
        if (const CFolderItem* sibling = AsFolder(parent->child(i));
            sibling && sibling->m_strFoundName == item.m_strFoundName)
            ++n;
    return n;
}

}  // namespace

CFolderItem::CFolderItem(QTreeWidgetItem* parent, const std::string& strFoundName,
                         const FOLDERINFO& info)
    : QTreeWidgetItem(kType), m_info(info), m_strFoundName(strFoundName)
{
    setText(0, FromBytes(m_info.bIsDrive ? strFoundName : DisplayName(strFoundName)));
    if (parent)
        parent->addChild(this);
}

CSelectionGate::CSelectionGate(QAbstractItemModel* model,
                               std::function<bool(const QModelIndex&)> allow, QObject* parent)
    : QItemSelectionModel(model, parent), m_fnAllow(std::move(allow))
{
}

void CSelectionGate::setCurrentIndex(const QModelIndex& index,
                                     QItemSelectionModel::SelectionFlags command)
{
    if (index == currentIndex() || m_fnAllow(index))
        QItemSelectionModel::setCurrentIndex(index, command);
}

void CSelectionGate::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
{
    if (m_fnAllow(index) || SelectsCurrentOnly(QItemSelection(index, index), command))
        QItemSelectionModel::select(index, command);
}

void CSelectionGate::select(const QItemSelection& selection,
                            QItemSelectionModel::SelectionFlags command)
{
    const QModelIndexList indexes = selection.indexes();
    if (m_fnAllow(indexes.isEmpty() ? QModelIndex() : indexes.front()) ||
        SelectsCurrentOnly(selection, command))
        QItemSelectionModel::select(selection, command);
}

bool CSelectionGate::SelectsCurrentOnly(const QItemSelection& selection,
                                        QItemSelectionModel::SelectionFlags command) const
{
    // A mouse press makes the item current first, which starts its scan and so closes the
    // gate, and selects it after: the highlight must still follow to the current item.
    const QModelIndex current = currentIndex();
    if (!(command & QItemSelectionModel::Select) || !current.isValid())
        return false;
    const QModelIndexList indexes = selection.indexes();
    return !indexes.isEmpty() &&
           std::all_of(indexes.begin(), indexes.end(), [&current](const QModelIndex& i) {
               return i.row() == current.row() && i.parent() == current.parent();
           });
}

void CSelectionGate::clearCurrentIndex()
{
    if (m_fnAllow(QModelIndex()))
        QItemSelectionModel::clearCurrentIndex();
}

void CSelectionGate::clear()
{
    if (m_fnAllow(QModelIndex()))
        QItemSelectionModel::clear();
}

void CSelectionGate::AllowAll()
{
    m_fnAllow = [](const QModelIndex&) { return true; };
}

CPickEvent::CPickEvent(int nMsg, const QModelIndex& item)
    : QEvent(QEvent::Type(QEvent::User + nMsg)), m_item(item)
{
}

int CPickEvent::Message() const { return int(type()) - int(QEvent::User); }

class CTallymapView::ProgramSelection {
public:
    explicit ProgramSelection(CTallymapView& view) : m_view(view) { ++m_view.m_nProgramSelection; }
    ~ProgramSelection() { --m_view.m_nProgramSelection; }
    ProgramSelection(const ProgramSelection&) = delete;
    ProgramSelection& operator=(const ProgramSelection&) = delete;

private:
    CTallymapView& m_view;
};

CTallymapView::CTallymapView(CViewHost& host, CTallymapDoc& doc, QWidget* parent)
    : QTreeWidget(parent), m_host(host), m_doc(doc)
{
    setColumnCount(1);
    setHeaderHidden(true);
    // Hidden, yet a screen reader reads its text ("1" by default) as the column's name.
    setHeaderLabel(QStringLiteral("Drives and Folders"));
    setAccessibleName(QStringLiteral("Folder tree"));
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);

    // The gate replaces the widget's own selection model. The widget's currentItemChanged
    // stays tied to the old one, so the gate's own signal tells of a change.
    QItemSelectionModel* old = selectionModel();
    auto* gate = new CSelectionGate(
        model(),
        [this](const QModelIndex& target) {
            return m_nProgramSelection > 0 || OnSelChanging(target);
        },
        this);
    setSelectionModel(gate);
    delete old;
    connect(gate, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnSelChanged(itemFromIndex(current)); });
    connect(this, &QTreeWidget::itemExpanded, this, &CTallymapView::OnItemExpanded);
    // Scrolled or opened: the folders coming into view become items.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CTallymapView::QueueFetchVisible);
    connect(this, &QTreeWidget::itemExpanded, this, &CTallymapView::QueueFetchVisible);
    // A click on the branch that was selected already: no change of selection, but a user
    // retrying after a refusal means it.
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item && item == m_pPressedCurrent && item == currentItem() && item != m_hDesktop)
            emit branchClickedAgain(GetItemBranch(item));
        m_pPressedCurrent = nullptr;
    });
    // The selection shows, also when a wider content brings the horizontal scroll bar over
    // it: then the row it covers moves up.
    connect(gate, &QItemSelectionModel::currentChanged, this,
            &CTallymapView::QueueScrollCurrentIntoView);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        const QTreeWidgetItem* item = currentItem();
        if (!item)
            return;
        const QRect rect = visualItemRect(item);
        const int band = horizontalScrollBar()->sizeHint().height();
        if (rect.bottom() >= viewport()->height() - band && rect.top() < viewport()->height())
            QueueScrollCurrentIntoView();
    });

    m_timerRoots.setSingleShot(true);
    m_timerRoots.setInterval(kRootsDelayMs);
    connect(&m_timerRoots, &QTimer::timeout, this, [this] { OnTimer(res::kTimerBuildRoots); });
    connect(&m_mountWatcher, &platform::MountWatcher::changed, this,
            &CTallymapView::OnMountsChanged);
}

CTallymapView::~CTallymapView()
{
    // Tearing the items down must not reach the view or the document, which may be gone
    // already: not through the signals, nor through the gate's questions.
    blockSignals(true);
    selectionModel()->blockSignals(true);
    if (auto* gate = qobject_cast<CSelectionGate*>(selectionModel()))
        gate->AllowAll();
}

void CTallymapView::OnInitialUpdate()
{
    m_bInitialized = true;
    for (int i = 0; i < int(m_images.size()); ++i)
        m_images[size_t(i)] = res::Icon(res::IDI_REMOVABLE + i);
    // A folder shows image 5, and image 6 while it is selected.
    m_folderIcon = QIcon();
    for (const int size : {16, 22, 32}) {
        m_folderIcon.addPixmap(m_images[5].pixmap(size), QIcon::Normal);
        m_folderIcon.addPixmap(m_images[6].pixmap(size), QIcon::Selected);
    }
    m_timerRoots.start();
}

void CTallymapView::OnTimer(int nIDEvent)
{
    if (nIDEvent == res::kTimerBuildRoots) {
        m_timerRoots.stop();
        BuildRoots();
    }
}

const QIcon& CTallymapView::DriveImage(unsigned nDriveType) const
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

void CTallymapView::BuildRoots()
{
    CWaitCursor wait;
    ProgramSelection program(*this);

    m_hDesktop = new QTreeWidgetItem(QStringList(QStringLiteral("Desktop")));
    m_hDesktop->setIcon(0, m_images[4]);
    addTopLevelItem(m_hDesktop);

    const platform::DriveTable& drives = platform::Drives();
    for (const platform::Drive& drive : drives.drives())
        m_hDesktop->addChild(MakeDriveItem(drive.letter, drives));
    // Scans read from files: drives of their own, after the others.
    for (const CScanFileDrives::ScanFile& file : m_doc.ScanFileDrives().ScanFiles())
        AddScanFileDrive(file);
    expandItem(m_hDesktop);
    setCurrentItem(m_hDesktop);
    emit rootsBuilt();
}

QTreeWidgetItem* CTallymapView::AddScanFileDrive(const CScanFileDrives::ScanFile& file)
{
    if (!m_hDesktop)
        return nullptr;
    FOLDERINFO info;
    info.bIsDrive = true;
    info.nDriveType = kDriveScanFile;
    auto* item = new CFolderItem(m_hDesktop, std::string(1, file.letter) + ":", info);
    item->setIcon(0, m_images[1]);
    QString from = file.path == formats::kStandardInput ? QStringLiteral("standard input")
                                                        : QFile::decodeName(file.path.c_str());
    for (std::size_t i = 1; i < file.parts.size(); ++i)
        from += QStringLiteral(", ") + QFile::decodeName(file.parts[i].c_str());
    item->setToolTip(
        0,
        PlainToolTip(QStringLiteral("%1 (scan file of %2)").arg(from, FromBytes(file.rootPath))));
    // A remote folder is named as ssh and scp name one.
    if (!file.remote.empty())
        item->setToolTip(0, PlainToolTip(FromBytes(file.remote.Text())));
    AddPlaceholder(item);
    return item;
}

void CTallymapView::AddPlaceholder(QTreeWidgetItem* hItem)
{
    // An expand arrow without a child standing in for the folders not read yet.
    hItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

std::string CTallymapView::GetItemPath(const QTreeWidgetItem* hItem) const
{
    std::vector<const std::string*> names;
    for (const QTreeWidgetItem* item = hItem; item && item->parent(); item = item->parent()) {
        if (const CFolderItem* folder = AsFolder(item))
            names.push_back(&folder->m_strFoundName);
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty())
            path += '\\';
        path += **it;
    }
    return path;
}

platform::BranchPath CTallymapView::GetItemBranch(const QTreeWidgetItem* hItem) const
{
    std::vector<const CFolderItem*> chain;
    for (const QTreeWidgetItem* item = hItem; item && item->parent(); item = item->parent()) {
        if (const CFolderItem* folder = AsFolder(item))
            chain.push_back(folder);
    }
    platform::BranchPath branch;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->m_info.bIsDrive)
            branch.letter = (*it)->m_strFoundName.empty() ? 0 : (*it)->m_strFoundName[0];
        else
            branch = branch.Child((*it)->m_strFoundName, SameNamedBefore(**it));
    }
    return branch;
}

bool CTallymapView::IsDriveReady(const CFolderItem& item) const
{
    if (!item.m_info.bIsDrive)
        return true;
    if (item.m_info.nDriveType == kDriveScanFile)
        return true;  // its folders are in the file
    if (item.m_info.nDriveType != platform::DRIVE_REMOVABLE &&
        item.m_info.nDriveType != platform::DRIVE_CDROM)
        return true;
    return platform::PathExists(platform::BranchPath{item.m_strFoundName[0], {}});
}

bool CTallymapView::ListItemOnce(QTreeWidgetItem* hItem, bool bInBackground)
{
    CFolderItem* item = AsFolder(hItem);
    if (!item || item->m_info.bListed)
        return true;
    if (!IsDriveReady(*item)) {
        collapseItem(hItem);  // closed before the message: it stays closed, arrow and all
        m_host.DriveNotReady(
            QString::asprintf(kDriveNotFoundFormat, item->m_strFoundName.c_str()).toStdString());
        return false;
    }
    const platform::BranchPath path = GetItemBranch(item);
    if (bInBackground && !m_doc.ScanFileDrives().FindScanFile(path.letter)) {
        if (item->m_bListing)
            return true;
        // Opened here, where the drive map may be read; only the folder's own reading goes
        // to the other thread. The answer comes back through the application object, which
        // outlives the view, and finds the view again only if it is still there.
        auto folder =
            std::make_shared<platform::UniqueFd>(std::move(platform::OpenFolder(path).fd));
        item->m_bListing = true;
        const QPersistentModelIndex index(indexFromItem(item));
        const QPointer<CTallymapView> self(this);
        const platform::ScanOptions options = m_doc.Options().m_scan;
        QThreadPool::globalInstance()->start([self, index, folder, options] {
            auto children = std::make_shared<std::vector<CFolderItem::PendingChild>>();
            for (std::string& name : platform::ListSubFolders(std::move(*folder), options))
                AddPending(*children, std::move(name), false, false);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, index, children] {
                    if (self)
                        self->OnChildrenListed(index, std::move(*children));
                },
                Qt::QueuedConnection);
        });
        return true;
    }
    CWaitCursor wait;
    FillChildren(*item);
    return true;
}

void CTallymapView::ExpandItemLater(QTreeWidgetItem* hItem)
{
    if (hItem)
        expandItem(hItem);
}

void CTallymapView::AddPending(std::vector<CFolderItem::PendingChild>& children, std::string name,
                               bool bKnown, bool bHasSubFolders)
{
    // Alphabetical by the shown text, case aside; names that compare equal keep the
    // listing's order.
    QString key = FromBytes(DisplayName(name)).toCaseFolded();
    children.push_back(
        {std::move(name), std::move(key), std::uint32_t(children.size()), bKnown, bHasSubFolders});
}

void CTallymapView::PutBackChild(QTreeWidgetItem* hParent, const std::string& strFoundName)
{
    CFolderItem* parent = AsFolder(hParent);
    if (!parent || !parent->m_info.bListed || FolderChild(parent, strFoundName))
        return;
    std::vector<CFolderItem::PendingChild> one;
    AddPending(one, strFoundName, false, false);
    if (parent->HasPending()) {
        // Taken with the rest of the listing, in its order, as they come into view.
        one.front().nListed = std::uint32_t(parent->m_listPending.size());
        parent->m_listPending.push_back(std::move(one.front()));
        return;
    }
    int at = 0;
    while (at < parent->childCount() &&
           QString::compare(parent->child(at)->text(0).toCaseFolded(), one.front().strKey) <= 0)
        ++at;
    auto* folder = new CFolderItem(nullptr, strFoundName, FOLDERINFO{});
    folder->setIcon(0, m_folderIcon);
    if (platform::HasSubFolders(GetItemBranch(parent).Child(strFoundName), m_doc.Options().m_scan))
        AddPlaceholder(folder);
    else
        folder->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    parent->insertChild(at, folder);
}

void CTallymapView::MatchChildren(QTreeWidgetItem* hParent, const std::vector<std::string>& names)
{
    CFolderItem* parent = AsFolder(hParent);
    // A folder never listed lists what is there when opened; one listed in pieces keeps them.
    if (!parent || !parent->m_info.bListed || parent->HasPending())
        return;
    const std::set<std::string> found(names.begin(), names.end());
    for (int i = parent->childCount() - 1; i >= 0; --i)
        if (const CFolderItem* child = AsFolder(parent->child(i));
            child && !found.count(child->m_strFoundName))
            delete parent->takeChild(i);
    for (const std::string& name : names)
        PutBackChild(parent, name);
}

void CTallymapView::FillChildren(CFolderItem& item)
{
    const platform::BranchPath path = GetItemBranch(&item);
    std::vector<CFolderItem::PendingChild> children;
    // A scan file's folders come from the file, the others from the disk; whether a folder
    // of the disk has sub-folders is asked only when it becomes an item.
    if (std::optional<std::vector<platform::SubFolder>> listed =
            m_doc.ScanFileDrives().ListScanFileFolder(path)) {
        for (platform::SubFolder& sub : *listed)
            AddPending(children, std::move(sub.name), true, sub.hasSubFolders);
    } else {
        for (std::string& name : platform::ListSubFolders(path, m_doc.Options().m_scan))
            AddPending(children, std::move(name), false, false);
    }
    TakeChildren(item, std::move(children));
}

void CTallymapView::TakeChildren(CFolderItem& item, std::vector<CFolderItem::PendingChild> children)
{
    item.m_listPending = std::move(children);
    item.m_nNextPending = 0;
    item.m_bListing = false;
    AddPendingChildren(item, kChildrenAtOnce);
    // A folder that turned out empty (or unreadable) loses its arrow.
    item.setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    item.m_info.bListed = true;
    QueueFetchVisible();
}

void CTallymapView::OnChildrenListed(const QPersistentModelIndex& index,
                                     std::vector<CFolderItem::PendingChild> children)
{
    // Gone with a Refresh, or read meanwhile by the program's own opening.
    CFolderItem* item = AsFolder(itemFromIndex(index));
    if (!item || item->m_info.bListed || !item->m_bListing)
        return;
    TakeChildren(*item, std::move(children));
}

void CTallymapView::AddPendingChildren(CFolderItem& item, std::size_t count)
{
    const std::size_t begin = item.m_nNextPending;
    const std::size_t end = std::min(item.m_listPending.size(), begin + count);
    if (begin >= end)
        return;
    const auto first = item.m_listPending.begin();
    std::partial_sort(first + std::ptrdiff_t(begin), first + std::ptrdiff_t(end),
                      item.m_listPending.end());
    std::vector<std::string> unknown;
    for (std::size_t i = begin; i < end; ++i)
        if (!item.m_listPending[i].bKnown)
            unknown.push_back(item.m_listPending[i].strFoundName);
    const std::vector<bool> have =
        unknown.empty()
            ? std::vector<bool>()
            : platform::HaveSubFolders(GetItemBranch(&item), unknown, m_doc.Options().m_scan);
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(end - begin));
    std::size_t next = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const CFolderItem::PendingChild& child = item.m_listPending[i];
        const bool hasSubFolders = child.bKnown ? child.bHasSubFolders : have[next++];
        auto* folder = new CFolderItem(nullptr, child.strFoundName, FOLDERINFO{});
        folder->setIcon(0, m_folderIcon);
        if (hasSubFolders)
            AddPlaceholder(folder);
        else
            folder->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
        items.push_back(folder);
    }
    item.addChildren(items);
    item.m_nNextPending = end;
    if (!item.HasPending()) {
        item.m_listPending.clear();
        item.m_listPending.shrink_to_fit();
        item.m_nNextPending = 0;
    }
}

QTreeWidgetItem* CTallymapView::FolderChild(QTreeWidgetItem* parent,
                                            const std::string& strFoundName, std::uint32_t ordinal)
{
    if (!parent)
        return nullptr;
    // Children of one name are in the listing's order: the ordinal-th is the one.
    for (int i = 0; i < parent->childCount(); ++i) {
        const CFolderItem* folder = AsFolder(parent->child(i));
        if (folder && !folder->m_info.bIsDrive && folder->m_strFoundName == strFoundName &&
            ordinal-- == 0)
            return parent->child(i);
    }
    CFolderItem* item = AsFolder(parent);
    if (!item)
        return nullptr;
    // Made an item with every waiting one that comes before it. The waiting ones are in no
    // order; those of this name count in the listing's.
    const auto begin = item->m_listPending.begin() + std::ptrdiff_t(item->m_nNextPending);
    std::vector<const CFolderItem::PendingChild*> named;
    for (auto it = begin; it != item->m_listPending.end(); ++it)
        if (it->strFoundName == strFoundName)
            named.push_back(&*it);
    if (ordinal >= named.size())
        return nullptr;
    std::sort(named.begin(), named.end(),
              [](const auto* a, const auto* b) { return a->nListed < b->nListed; });
    const CFolderItem::PendingChild& wanted = *named[ordinal];
    const auto before =
        std::count_if(begin, item->m_listPending.end(),
                      [&wanted](const CFolderItem::PendingChild& child) { return child < wanted; });
    AddPendingChildren(*item, std::size_t(before) + 1);
    return item->child(item->childCount() - 1);
}

void CTallymapView::QueueFetchVisible()
{
    if (m_bFetchQueued)
        return;
    m_bFetchQueued = true;
    QMetaObject::invokeMethod(this, &CTallymapView::FetchVisible, Qt::QueuedConnection);
}

void CTallymapView::FetchVisible()
{
    m_bFetchQueued = false;
    bool more = false;
    const int bottom = viewport()->height();
    for (QTreeWidgetItem* item = itemAt(0, 0); item; item = itemBelow(item)) {
        if (visualItemRect(item).top() > bottom)
            break;
        CFolderItem* parent = AsFolder(item->parent());
        if (parent && parent->HasPending() && parent->isExpanded() &&
            parent->child(parent->childCount() - 1) == item) {
            AddPendingChildren(*parent, kChildrenAtOnce);
            more = true;
        }
    }
    if (more)
        QueueFetchVisible();
}

void CTallymapView::OnItemExpanded(QTreeWidgetItem* item)
{
    if (item == m_hDesktop)
        return;  // its children, the drives, are there from the start
    CFolderItem* folder = AsFolder(item);
    if (!folder || folder->m_info.bListed)
        return;
    // Read after the expansion has run its course: a cascade ("*") then walks only what
    // was already read, instead of the whole disk.
    const bool first = m_pendingExpansions.empty();
    m_pendingExpansions.emplace_back(indexFromItem(item));
    if (first)
        QMetaObject::invokeMethod(this, &CTallymapView::ExpandPending, Qt::QueuedConnection);
}

void CTallymapView::ExpandPending()
{
    std::vector<QPersistentModelIndex> pending;
    pending.swap(m_pendingExpansions);
    for (const QPersistentModelIndex& index : pending) {
        QTreeWidgetItem* item = itemFromIndex(index);
        if (item)  // else gone with a Refresh
            ListItemOnce(item, true);
    }
}

bool CTallymapView::ExpandItem(QTreeWidgetItem* hItem)
{
    if (!hItem)
        return false;
    if (!ListItemOnce(hItem))
        return false;
    expandItem(hItem);
    return true;
}

void CTallymapView::QueueScrollCurrentIntoView()
{
    QMetaObject::invokeMethod(this, &CTallymapView::ScrollCurrentIntoView, Qt::QueuedConnection);
}

void CTallymapView::ScrollCurrentIntoView()
{
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return;
    scrollToItem(item);
    // The one column is as wide as the widest item: the view aligns its start, which can
    // leave a deep item's name out of the pane. Its arrow, icon and name are what count.
    const QRect rect = visualItemRect(item);
    const int left = rect.left() - indentation();
    const int right =
        rect.left() + iconSize().width() + fontMetrics().horizontalAdvance(item->text(0)) + 8;
    const int width = viewport()->width();
    QScrollBar* bar = horizontalScrollBar();
    if (left < 0 || right - left > width)
        bar->setValue(bar->value() + left);
    else if (right > width)
        bar->setValue(bar->value() + right - width);
}

bool CTallymapView::OnSelChanging(const QModelIndex& target) const

{
    // The branch cannot change while a scan runs. "Desktop" leaves the views as they are, so
    // while they show a branch the highlight stays on it rather than on "Desktop".
    if (m_doc.IsScanning())
        return false;
    return !(m_hDesktop && target.isValid() && itemFromIndex(target) == m_hDesktop &&
             m_doc.HaveResults());
}

void CTallymapView::OnSelChanged(QTreeWidgetItem* current)
{
    if (!current || current == m_hDesktop || m_bRefreshing)
        return;
    emit branchSelected(GetItemBranch(current));
}

void CTallymapView::RefreshTree()
{
    {
        ProgramSelection program(*this);
        m_bRefreshing = true;
        m_timerRoots.stop();  // the roots are built below; the start-up ones must not follow
        m_pendingExpansions.clear();
        clear();  // the item records go with their items
        m_hDesktop = nullptr;
        m_bRefreshing = false;
    }
    platform::ReloadDrives();
    m_doc.ScanFileDrives()
        .ReassignScanFileLetters();  // a drive may have taken a scan file's letter
    BuildRoots();
}

// Drives that come and go ------------------------------------------------------------------

CFolderItem* CTallymapView::MakeDriveItem(char letter, const platform::DriveTable& drives)
{
    const std::string text = std::string(1, letter) + ":";
    FOLDERINFO info;
    info.bIsDrive = true;
    info.nDriveType = platform::GetDriveType(text + "\\.");
    auto* item = new CFolderItem(nullptr, text, info);
    item->setIcon(0, DriveImage(info.nDriveType));
    if (const platform::Drive* drive = drives.Find(letter)) {
        QString tip = FromBytes(drive->folder);
        if (!drive->fsType.empty())
            tip += QStringLiteral(" (%1)").arg(FromBytes(drive->fsType));
        item->setToolTip(0, PlainToolTip(tip));
    }
    AddPlaceholder(item);
    return item;
}

void CTallymapView::OnMountsChanged()
{
    // A scan's branch stays put while it runs, and so do the figures a modal box (a removal's
    // question or progress, Settings) is about.
    if (m_doc.IsScanning() || QApplication::activeModalWidget()) {
        m_mountWatcher.Postpone();
        return;
    }
    // A new mount never takes a scan file's letter.
    std::uint32_t reserved = 0;
    for (const CScanFileDrives::ScanFile& file : m_doc.ScanFileDrives().ScanFiles())
        if (file.letter >= 'A' && file.letter <= 'Z')
            reserved |= 1u << (file.letter - 'A');
    const platform::DriveChanges changes =
        platform::UpdateDrives(m_mountWatcher.Mounts(), reserved);
    if (changes.empty())
        return;
    UpdateDriveItems(changes);
    emit drivesChanged(changes);
}

void CTallymapView::UpdateDriveItems(const platform::DriveChanges& changes)
{
    if (!m_hDesktop)
        return;  // the roots, when they come, are built from the map as it is then
    ProgramSelection program(*this);
    const auto isDisk = [](const CFolderItem* item) {
        return item && item->m_info.bIsDrive && item->m_info.nDriveType != kDriveScanFile;
    };
    for (int i = m_hDesktop->childCount() - 1; i >= 0; --i) {
        const CFolderItem* item = AsFolder(m_hDesktop->child(i));
        if (!isDisk(item) || !(changes.gone & (1u << (item->m_strFoundName[0] - 'A'))))
            continue;
        for (const QTreeWidgetItem* at = currentItem(); at; at = at->parent())
            if (at == item) {
                setCurrentItem(m_hDesktop);
                break;
            }
        m_pPressedCurrent = nullptr;  // it may be this item or one below it
        delete m_hDesktop->takeChild(i);
    }
    const platform::DriveTable& drives = platform::Drives();
    for (const platform::Drive& drive : drives.drives()) {
        if (!(changes.appeared & (1u << (drive.letter - 'A'))))
            continue;
        // Before the first drive of a later letter, and before the scan files' drives.
        int at = 0;
        while (at < m_hDesktop->childCount()) {
            const CFolderItem* item = AsFolder(m_hDesktop->child(at));
            if (!isDisk(item) || item->m_strFoundName[0] > drive.letter)
                break;
            ++at;
        }
        m_hDesktop->insertChild(at, MakeDriveItem(drive.letter, drives));
    }
}

void CTallymapView::OnPickChild(const CPickEvent& pick)
{
    // Goes the ordinary way: refused during a scan like a click.
    if (QTreeWidgetItem* item = itemFromIndex(pick.m_item))
        setCurrentItem(item);
}

bool CTallymapView::event(QEvent* e)
{
    const int type = int(e->type());
    if (type == QEvent::User + UM_PIEPICK || type == QEvent::User + UM_GRIDPICK) {
        OnPickChild(static_cast<const CPickEvent&>(*e));
        return true;
    }
    return QTreeWidget::event(e);
}

void CTallymapView::drawBranches(QPainter* painter, const QRect& rect,
                                 const QModelIndex& index) const
{
    QTreeWidget::drawBranches(painter, rect, index);
    // Dotted lines join each item to its parent and its siblings; most styles draw none.
    const int indent = indentation();
    int level = rootIsDecorated() ? 0 : -1;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++level;
    if (level < 0 || indent < 4)
        return;
    const auto hasNextSibling = [](const QModelIndex& i) {
        return i.sibling(i.row() + 1, 0).isValid();
    };
    const auto columnX = [&](int l) { return rect.left() + l * indent + indent / 2; };
    const int top = rect.top(), bottom = rect.bottom(), mid = rect.center().y();
    // The lines stop short of an expand arrow.
    const QTreeWidgetItem* item = itemFromIndex(index);
    const auto policy = item ? item->childIndicatorPolicy() : QTreeWidgetItem::DontShowIndicator;
    const bool arrow =
        policy == QTreeWidgetItem::ShowIndicator ||
        (policy == QTreeWidgetItem::DontShowIndicatorWhenChildless && model()->hasChildren(index));
    const int around = arrow ? 5 : 0;

    const PainterState state(*painter);
    QPen pen(palette().color(QPalette::Mid));
    pen.setStyle(Qt::DotLine);
    painter->setPen(pen);
    const int x = columnX(level);
    painter->drawLine(x + around, mid, rect.left() + (level + 1) * indent - 1, mid);
    if (index.parent().isValid() || index.row() > 0)
        painter->drawLine(x, top, x, mid - around);
    if (hasNextSibling(index))
        painter->drawLine(x, mid + around, x, bottom);
    int l = level - 1;
    for (QModelIndex a = index.parent(); a.isValid() && l >= 0; a = a.parent(), --l)
        if (hasNextSibling(a))
            painter->drawLine(columnX(l), top, columnX(l), bottom);
}

void CTallymapView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        // The menu only: a right-click neither selects nor highlights an item.
        m_host.ShowContextMenu(int(e->modifiers()), e->globalPosition().toPoint());
        return;
    }
    m_pPressedCurrent = currentItem();
    QTreeWidget::mousePressEvent(e);
}
