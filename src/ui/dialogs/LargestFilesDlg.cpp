/*
 * Lists files in a sortable table and lets the user open their folder, copy their path or remove
 * them. The constructor fills the list, and each item carries the index of its row, because
 * sorting and removing change the positions on screen. The menu and the keys act on the current
 * item: CurrentRow gives its index, and the m_fn callbacks do the actual work with it. The columns
 * are fitted once, when the dialog is first shown.
 */
#include "LargestFilesDlg.h"

#include <QAction>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Sorts each column by what it shows the value of, not by its text.
class FileItem final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        // As text, "9 MB" would come after "10 MB"; these columns therefore compare the plain
        // numbers the constructor stores under UserRole + 1.
        if (column == CLargestFilesDlg::kSize || column == CLargestFilesDlg::kOtherSize ||
            column == CLargestFilesDlg::kModified)
            return data(column, Qt::UserRole + 1).toDouble() <
                   other.data(column, Qt::UserRole + 1).toDouble();
        return text(column) < other.text(column);
    }
};

}  // namespace

CLargestFilesDlg::CLargestFilesDlg(QWidget* pParent, const QString& strHeading,
                                   std::vector<Row> rows, bool bLocal, bool bDiskUsage)
    : QDialog(pParent), m_bLocal(bLocal)
{
    setWindowTitle(QStringLiteral("Largest Files"));
    auto* layout = new QVBoxLayout(this);
    m_pHeading = new QLabel(strHeading, this);
    m_pHeading->setTextFormat(Qt::PlainText);
    m_pHeading->setWordWrap(true);
    layout->addWidget(m_pHeading);
    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setAlternatingRowColors(true);
    m_pList->setHeaderLabels(
        {QStringLiteral("Size"),
         bDiskUsage ? QStringLiteral("Apparent Size") : QStringLiteral("On Disk"),
         QStringLiteral("Name"), QStringLiteral("Folder"), QStringLiteral("Modified")});
    m_pList->headerItem()->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
    m_pList->headerItem()->setTextAlignment(kOtherSize, Qt::AlignRight | Qt::AlignVCenter);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        auto* item = new FileItem(m_pList);
        item->setText(kSize, row.strSize);
        item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(kSize, Qt::UserRole + 1, row.dBytes);
        item->setText(kOtherSize, row.strOther);
        item->setTextAlignment(kOtherSize, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(kOtherSize, Qt::UserRole + 1, row.dOtherBytes);
        item->setText(kName, row.strName);
        item->setText(kFolder, row.strFolder);
        item->setToolTip(kFolder, row.strFolder);
        // A time of 0 leaves the cell empty, but the number is stored all the same, so such files
        // sort before those with later times.
        if (row.nModified != 0)
            item->setText(kModified, QDateTime::fromSecsSinceEpoch(row.nModified)
                                         .toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        item->setData(kModified, Qt::UserRole + 1, double(row.nModified));
        // The index into the rows as they were passed in, which the callbacks receive. The role
        // must differ from UserRole + 1, which holds the size in this same column.
        item->setData(kSize, kRowRole, int(i));
    }
    // Turned on only after filling; before that, the list would sort itself again as items come
    // in.
    m_pList->setSortingEnabled(true);
    m_pList->sortByColumn(kSize, Qt::DescendingOrder);
    for (int c = 0; c < m_pList->columnCount(); ++c)
        m_pList->resizeColumnToContents(c);
    // After sorting, the top item is the largest file. Making it current gives the keys something
    // to act on right away.
    if (m_pList->topLevelItemCount() > 0)
        m_pList->setCurrentItem(m_pList->topLevelItem(0));
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowMenu(at); });
    layout->addWidget(m_pList, 1);

    // The keys of the size list.
    if (m_bLocal) {
        // An action's shortcut works only once the action belongs to a widget, hence addActions on
        // the list. Without local files neither key exists.
        auto* trash = new QAction(this);
        trash->setShortcut(QKeySequence(Qt::Key_Delete));
        connect(trash, &QAction::triggered, this, [this] { Remove(true); });
        auto* erase = new QAction(this);
        erase->setShortcut(QKeySequence(Qt::ShiftModifier | Qt::Key_Delete));
        connect(erase, &QAction::triggered, this, [this] { Remove(false); });
        m_pList->addActions({trash, erase});
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    const QFontMetrics metrics = fontMetrics();
    // About 120 average characters wide, but no wider than the screen's free area, and 30 text
    // lines high.
    int width = metrics.averageCharWidth() * 120;
    if (const QScreen* pScreen = screen())
        width = std::min(width, pScreen->availableGeometry().width());
    resize(width, metrics.height() * 30);
}

CLargestFilesDlg::~CLargestFilesDlg() = default;

void CLargestFilesDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // Only the first time: widths the user has set since stay.
    if (!m_bFitted) {
        // Fitting waits for the first show because the list gets its real size from the layout
        // only then; in the constructor the widths would be worked out from a provisional one.
        m_bFitted = true;
        FitColumns();
    }
}

// Every column in sight at the width the list has: the figures and the time as wide as they
// need, the name and the folder sharing what is left, the longer giving way first (the
// folder's tooltip has it whole).
void CLargestFilesDlg::FitColumns()
{
    QHeaderView* header = m_pList->header();
    const QAbstractItemView& view = *m_pList;
    const auto wanted = [&](int column) {
        // The wider of contents and header, so that neither is cut off.
        return std::max(view.sizeHintForColumn(column), header->sectionSizeHint(column));
    };
    // The viewport's width once the vertical scroll bar shows, whether it does yet or not.
    const QStyle* style = m_pList->style();
    // The scroll bar's width is always taken off, so that its appearance later doesn't push the
    // last column out of sight.
    int room =
        m_pList->maximumViewportSize().width() - m_pList->verticalScrollBar()->sizeHint().width();
    // Some styles draw the frame round the contents only and leave a gap before the scroll bar,
    // which takes room as well.
    if (style->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, m_pList))
        room -= style->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, m_pList);
    // However narrow the list, the name and the folder together keep at least two minimum
    // sections; the list may then have to scroll sideways.
    const int rest = std::max(room - wanted(kSize) - wanted(kOtherSize) - wanted(kModified),
                              2 * header->minimumSectionSize());
    int name = wanted(kName);
    int folder = wanted(kFolder);
    if (name + folder > rest) {
        // The name may have half of the rest, or more if the folder leaves it. With a rest of 600,
        // name 200 and folder 700 become 200 and 400; 500 and 200 become 400 and 200; 500 and 500
        // become 300 each.
        name = std::min(name, std::max(rest / 2, rest - folder));
        folder = rest - name;
    }
    header->resizeSection(kSize, wanted(kSize));
    header->resizeSection(kOtherSize, wanted(kOtherSize));
    header->resizeSection(kName, name);
    // The time column isn't set, because a tree view's header stretches its last section over the
    // remaining width by default.
    header->resizeSection(kFolder, folder);
}

int CLargestFilesDlg::CurrentRow() const
{
    const QTreeWidgetItem* item = m_pList->currentItem();
    // Returns -1 if there is no current item, for instance once the list is empty; callers must
    // check this before using the index.
    return item ? item->data(kSize, kRowRole).toInt() : -1;
}

void CLargestFilesDlg::ShowMenu(const QPoint& ptViewport)
{
    // A click beside the items leaves the current one as it is, and the menu then applies to that.
    if (QTreeWidgetItem* item = m_pList->itemAt(ptViewport))
        m_pList->setCurrentItem(item);
    const int row = CurrentRow();
    if (row < 0)
        return;
    QMenu menu(this);
    // Entries that aren't offered stay null. They can't match below, because a null choice, from a
    // menu closed without one, returns first.
    QAction* open = nullptr;
    QAction* copy = nullptr;
    QAction* trash = nullptr;
    QAction* erase = nullptr;
    if (m_bLocal) {
        open = menu.addAction(QStringLiteral("Open Containing Folder"));
        copy = menu.addAction(QStringLiteral("Copy Path"));
        menu.addSeparator();
        // The part after the tab is only displayed as the key; the working shortcuts are the
        // actions made in the constructor.
        trash = menu.addAction(QStringLiteral("Move to Trash\tDel"));
        erase = menu.addAction(QStringLiteral("Delete Permanently...\tShift+Del"));
    } else {
        copy = menu.addAction(QStringLiteral("Copy Drive-Letter Path"));
    }
    const QAction* chosen = menu.exec(m_pList->viewport()->mapToGlobal(ptViewport));
    if (!chosen)
        return;
    if (chosen == open && m_fnOpenFolder)
        m_fnOpenFolder(row);
    else if (chosen == copy && m_fnCopyPath)
        m_fnCopyPath(row);
    else if (chosen == trash || chosen == erase)
        Remove(chosen == trash);
}

void CLargestFilesDlg::Remove(bool bToTrash)
{
    const int row = CurrentRow();
    if (row < 0 || !m_bLocal || !m_fnRemove)
        return;
    // Taken before the callback runs, so the item deleted is the one that was asked about even if
    // the current item changes meanwhile.
    QTreeWidgetItem* item = m_pList->currentItem();
    // The item goes only if the callback reports success. Deleting it also takes it out of the
    // list, and the other items keep their stored indices, so the caller's rows must not be
    // renumbered.
    if (m_fnRemove(row, bToTrash))
        delete item;
}
