#include "TallymapView.h"

#include "document/ScanFileDrives.h"
#include "document/TallymapDoc.h"
#include "fs/Drives.h"
#include "res/PainterState.h"
#include "res/Resource.h"
#include "res/WaitCursor.h"
#include "views/ViewHost.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <utility>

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
    : QTreeView(parent), m_host(host), m_doc(doc), m_pModel(new CFolderTreeModel(doc, this))
{
    setModel(m_pModel);
    setHeaderHidden(true);
    setAccessibleName(QStringLiteral("Folder tree"));
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);

    // The gate replaces the view's own selection model.
    QItemSelectionModel* old = selectionModel();
    auto* gate = new CSelectionGate(
        m_pModel,
        [this](const QModelIndex& target) {
            return m_nProgramSelection > 0 || OnSelChanging(target);
        },
        this);
    setSelectionModel(gate);
    delete old;
    connect(gate, &QItemSelectionModel::currentChanged, this, &CTallymapView::OnSelChanged);
    // Opened by a click, a key or a cascade: a row never read is read when the opening is
    // over, whether or not the view asked the model for more.
    connect(this, &QTreeView::expanded, m_pModel, &CFolderTreeModel::ListLater);
    connect(m_pModel, &CFolderTreeModel::driveNotReady, this, &CTallymapView::OnDriveNotReady);
    // Scrolled or opened: the folders coming into view become rows.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CTallymapView::QueueFetchVisible);
    connect(this, &QTreeView::expanded, this, &CTallymapView::QueueFetchVisible);
    connect(m_pModel, &QAbstractItemModel::rowsInserted, this, &CTallymapView::QueueFetchVisible);
    // A click on the branch that was selected already: no change of selection, but a user
    // retrying after a refusal means it.
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index == m_pressedCurrent && index == currentIndex() &&
            index != Desktop())
            emit branchClickedAgain(GetItemBranch(index));
        m_pressedCurrent = QPersistentModelIndex();
    });
    // The selection shows, also when a wider content brings the horizontal scroll bar over
    // it: then the row it covers moves up.
    connect(gate, &QItemSelectionModel::currentChanged, this,
            &CTallymapView::QueueScrollCurrentIntoView);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        const QModelIndex current = currentIndex();
        if (!current.isValid())
            return;
        const QRect rect = visualRect(current);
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
    // Tearing the rows down must not reach the view or the document, which may be gone
    // already: not through the signals, nor through the gate's questions.
    blockSignals(true);
    m_pModel->blockSignals(true);
    selectionModel()->blockSignals(true);
    if (auto* gate = qobject_cast<CSelectionGate*>(selectionModel()))
        gate->AllowAll();
}

void CTallymapView::OnInitialUpdate()
{
    m_bInitialized = true;
    m_pModel->LoadImages();
    m_timerRoots.start();
}

void CTallymapView::OnTimer(int nIDEvent)
{
    if (nIDEvent == res::kTimerBuildRoots) {
        m_timerRoots.stop();
        BuildRoots();
    }
}

void CTallymapView::BuildRoots()
{
    CWaitCursor wait;
    ProgramSelection program(*this);
    const QModelIndex desktop = m_pModel->BuildRoots();
    expand(desktop);
    setCurrentIndex(desktop);
    emit rootsBuilt();
}

QModelIndex CTallymapView::AddScanFileDrive(const CScanFileDrives::ScanFile& file)
{
    return m_pModel->AddScanFileDrive(file);
}

std::string CTallymapView::GetItemPath(const QModelIndex& index) const
{
    return m_pModel->Path(index);
}

platform::BranchPath CTallymapView::GetItemBranch(const QModelIndex& index) const
{
    return m_pModel->Branch(index);
}

std::optional<platform::FolderLocation> CTallymapView::LocationOf(const QModelIndex& index) const
{
    if (!m_pModel->IsDrive(index) && !m_pModel->IsFolder(index))
        return std::nullopt;
    platform::FolderLocation location = m_pModel->Branch(index);
    location.ordinals.clear();  // a place is its names
    return location;
}

bool CTallymapView::HasBranchSelected() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() && current != Desktop();
}

bool CTallymapView::ExpandItem(const QModelIndex& index)
{
    if (!index.isValid())
        return false;
    if (m_pModel->ListOnce(index) == CFolderTreeModel::Listing::NotReady) {
        OnDriveNotReady(index);
        return false;
    }
    expand(index);
    return true;
}

void CTallymapView::ExpandItemLater(const QModelIndex& index)
{
    if (index.isValid())
        expand(index);
}

void CTallymapView::OnDriveNotReady(const QModelIndex& drive)
{
    collapse(drive);  // closed before the message: it stays closed, arrow and all
    m_host.DriveNotReady(
        QString::asprintf(kDriveNotFoundFormat, m_pModel->FoundName(drive).c_str()).toStdString());
}

QModelIndex CTallymapView::FolderChild(const QModelIndex& parent, const std::string& strFoundName,
                                       std::uint32_t ordinal)
{
    return m_pModel->FolderChild(parent, strFoundName, ordinal);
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
    for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = indexBelow(index)) {
        if (visualRect(index).top() > bottom)
            break;
        const QModelIndex parent = index.parent();
        if (m_pModel->HasPending(parent) && isExpanded(parent) &&
            index.row() == m_pModel->rowCount(parent) - 1) {
            m_pModel->fetchMore(parent);
            more = true;
        }
    }
    if (more)
        QueueFetchVisible();
}

void CTallymapView::QueueScrollCurrentIntoView()
{
    QMetaObject::invokeMethod(this, &CTallymapView::ScrollCurrentIntoView, Qt::QueuedConnection);
}

void CTallymapView::ScrollCurrentIntoView()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    scrollTo(current);
    // The one column is as wide as the widest row: the view aligns its start, which can
    // leave a deep row's name out of the pane. Its arrow, icon and name are what count.
    const QRect rect = visualRect(current);
    const int left = rect.left() - indentation();
    const int right = rect.left() + iconSize().width() +
                      fontMetrics().horizontalAdvance(current.data().toString()) + 8;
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
    return !(target.isValid() && target == Desktop() && m_doc.HaveResults());
}

void CTallymapView::OnSelChanged(const QModelIndex& current)
{
    if (!current.isValid() || current == Desktop() || m_bQuiet)
        return;
    emit branchSelected(GetItemBranch(current));
}

void CTallymapView::RefreshTree()
{
    // What was open, parents first, by place: the rows themselves go.
    std::vector<platform::BranchPath> open;
    std::vector<QModelIndex> stack;
    if (HasRoots())
        stack.push_back(Desktop());
    while (!stack.empty()) {
        const QModelIndex index = stack.back();
        stack.pop_back();
        if (index != Desktop())
            open.push_back(GetItemBranch(index));
        for (int i = m_pModel->rowCount(index) - 1; i >= 0; --i) {
            const QModelIndex child = m_pModel->index(i, 0, index);
            if (isExpanded(child) && m_pModel->IsListed(child))
                stack.push_back(child);
        }
    }
    {
        ProgramSelection program(*this);
        m_bQuiet = true;
        m_timerRoots.stop();  // the roots are built below; the start-up ones must not follow
        m_pModel->Clear();
        m_pressedCurrent = QPersistentModelIndex();
        m_bQuiet = false;
    }
    platform::ReloadDrives();
    m_doc.ScanFileDrives()
        .ReassignScanFileLetters();  // a drive may have taken a scan file's letter
    CWaitCursor wait;
    {
        ProgramSelection program(*this);
        m_pModel->BuildRoots();
        // Read afresh, each as it is on the disk (or in its file) now; one gone stays gone,
        // and a drive without media now stays closed without a word.
        for (const platform::BranchPath& branch : open) {
            QModelIndex index = m_pModel->Drive(branch.letter);
            if (!m_pModel->IsDriveReady(index))
                continue;
            for (std::size_t i = 0; index.isValid() && i < branch.names.size(); ++i) {
                m_pModel->ListOnce(index);
                index = m_pModel->FolderChild(index, branch.names[i], branch.Ordinal(i));
            }
            if (!index.isValid())
                continue;
            m_pModel->ListOnce(index);
            expand(index);
        }
        expand(Desktop());
        setCurrentIndex(Desktop());
    }
    emit rootsBuilt();
}

void CTallymapView::ShowOpenedDrive(const CScanFileDrives::ScanFile& file)
{
    // Selecting it shows the file's top folder.
    const QModelIndex drive = m_pModel->AddScanFileDrive(file);
    if (!drive.isValid())
        return;
    setCurrentIndex(drive);
    ExpandItem(drive);
}

void CTallymapView::KeepSelectionThrough(const platform::BranchPath& branch,
                                         const std::function<void()>& change)
{
    const QPersistentModelIndex before(currentIndex());
    const bool bHad = before.isValid();
    ProgramSelection program(*this);
    m_bQuiet = true;
    change();
    // The selected row went with the change: the selection moves to the branch shown (or
    // "Desktop") as the program's, not as the user's choice of another branch.
    if (bHad && !before.isValid()) {
        const QModelIndex at = m_pModel->Find(branch);
        setCurrentIndex(at.isValid() ? at : Desktop());
    }
    m_bQuiet = false;
}

void CTallymapView::ReadAgainBelow(const platform::BranchPath& branch)
{
    KeepSelectionThrough(branch, [&] { m_pModel->ReadAgain(m_pModel->Find(branch)); });
    QueueFetchVisible();
}

void CTallymapView::RemoveFolder(const platform::BranchPath& path)
{
    // It lay inside the branch shown, which the selection stays on.
    KeepSelectionThrough(m_doc.GetBranchPath(), [&] { m_pModel->RemoveFolder(path); });
}

void CTallymapView::PutBackFolder(const platform::BranchPath& path)
{
    if (!path.names.empty())
        m_pModel->PutBackChild(m_pModel->Find(path.Parent()), path.names.back());
}

// Drives that come and go ------------------------------------------------------------------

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
    if (!HasRoots())
        return;  // the roots, when they come, are built from the map as it is then
    ProgramSelection program(*this);
    const QModelIndex desktop = Desktop();
    for (QModelIndex at = currentIndex(); at.isValid(); at = at.parent()) {
        const bool gone = at.parent() == desktop && m_pModel->IsDrive(at) &&
                          !m_doc.ScanFileDrives().FindScanFile(m_pModel->FoundName(at)[0]) &&
                          (changes.gone & (1u << (m_pModel->FoundName(at)[0] - 'A')));
        if (gone) {
            setCurrentIndex(desktop);
            break;
        }
    }
    m_pressedCurrent = QPersistentModelIndex();  // it may be on a drive that went
    m_pModel->RemoveDrives(changes.gone);
    m_pModel->AddDrives(changes.appeared);
}

void CTallymapView::OnPickChild(const CPickEvent& pick)
{
    // Goes the ordinary way: refused during a scan like a click.
    if (pick.m_item.isValid())
        setCurrentIndex(pick.m_item);
}

bool CTallymapView::event(QEvent* e)
{
    const int type = int(e->type());
    if (type == QEvent::User + UM_PIEPICK || type == QEvent::User + UM_GRIDPICK) {
        OnPickChild(static_cast<const CPickEvent&>(*e));
        return true;
    }
    return QTreeView::event(e);
}

void CTallymapView::drawBranches(QPainter* painter, const QRect& rect,
                                 const QModelIndex& index) const
{
    QTreeView::drawBranches(painter, rect, index);
    // Dotted lines join each row to its parent and its siblings; most styles draw none.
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
    const int around = model()->hasChildren(index) ? 5 : 0;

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
        // The menu only: a right-click neither selects nor highlights a row.
        m_host.ShowContextMenu(int(e->modifiers()), e->globalPosition().toPoint());
        return;
    }
    m_pressedCurrent = QPersistentModelIndex(currentIndex());
    QTreeView::mousePressEvent(e);
}
