#include "GridView.h"

#include "document/TallymapDoc.h"
#include "res/QtConvert.h"
#include "settings/ProfileKeys.h"
#include "units/ColumnWidths.h"
#include "views/EntryKeys.h"
#include "views/PickTreeChild.h"
#include "views/ViewHost.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <functional>

CGridView::CGridView(CViewHost& host, const CTallymapDoc& doc, CResultsModel& model,
                     QWidget* parent)
    : QTreeView(parent), m_host(host), m_doc(doc), m_model(model)
{
    // The columns chosen before, so that the View menu shows them checked from the start.
    m_model.SetExtraColumns(unsigned(platform::keys::Read(platform::keys::kListColumns)));
    setModel(&m_model);
    setAccessibleName(QStringLiteral("Size list"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    ShowSortHeader();
    header()->setSectionsMovable(false);  // the cells follow each other in column order
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    connect(header(), &QHeaderView::sectionResized, this, &CGridView::OnSectionResized);
    connect(header(), &QHeaderView::sectionClicked, this, &CGridView::OnHeaderClicked);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit selectedEntryChanged(SelectedEntry()); });
    // New results: the entry under the pointer in the pie spoke of the last ones, and the
    // sizes may need more room.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_nHotEntry = -1;
        FitColumns();
    });
    connect(&m_model, &QAbstractItemModel::layoutChanged, this, &CGridView::ShowSortHeader);
    connect(&m_model, &QAbstractItemModel::dataChanged, this, [this] {
        FitColumns();
        viewport()->update();
    });
}

namespace {
int ColumnNeed(const QHeaderView& head, const QFont& font, int column, int rows,
               const std::function<QString(int)>& text);
}  // namespace

void CGridView::OnInitialUpdate()
{
    m_bInitialized = true;
    const ColumnWidths widths =
        InitialColumnWidths(viewport()->width(), platform::keys::Read(platform::keys::kColumnColor),
                            platform::keys::Read(platform::keys::kColumnName),
                            platform::keys::Read(platform::keys::kColumnSize));
    setColumnWidth(kColor, widths.color);
    setColumnWidth(kName, widths.name);
    setColumnWidth(kSize, widths.size);
    ShowSortHeader();
    FitColumns();
}

void CGridView::SetExtraColumns(unsigned extras)
{
    extras &= CResultsModel::kAllExtras;
    if (extras == m_model.ExtraColumns())
        return;
    platform::keys::Write(platform::keys::kListColumns, int(extras));
    // The widths of the three columns stay as they are; the new ones fit their texts.
    const int color = columnWidth(kColor), name = columnWidth(kName), size = columnWidth(kSize);
    m_model.SetExtraColumns(extras);
    setColumnWidth(kColor, color);
    setColumnWidth(kName, name);
    setColumnWidth(kSize, size);
    ShowSortHeader();
    FitColumns();
}

void CGridView::OnHeaderClicked(int section)
{
    if (m_model.ExtraColumns() == 0)
        return;
    if (const unsigned extra = m_model.ExtraAt(section))
        m_model.SetSortExtra(extra);
    else if (section == kSize)
        m_model.SetSortExtra(0);
    ShowSortHeader();
}

void CGridView::ShowSortHeader()
{
    // Without extra columns the header is as it always was: no clicks, no mark.
    QHeaderView* head = header();
    head->setSectionsClickable(m_model.ExtraColumns() != 0);
    // Sort by Change goes first while comparing: the mark then stands on no column.
    const int sorted = m_model.SortByChange() ? -1 : m_model.SectionOf(m_model.SortExtra());
    head->setSortIndicatorShown(sorted >= 0);
    if (sorted >= 0)
        head->setSortIndicator(sorted, Qt::DescendingOrder);
}

int CGridView::ExtraColumnNeed(unsigned extra) const
{
    const int section = m_model.SectionOf(extra);
    if (section < 0)
        return 0;
    // Each may be the one sorted by: room for the header's mark, so no width changes then.
    return ColumnNeed(*header(), font(), section, m_model.rowCount(),
                      [this, extra](int row) { return m_model.ExtraText(row, extra); }) +
           style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header());
}

namespace {

// The header's own text and margins, and every text of the column as the rows draw it.
int ColumnNeed(const QHeaderView& head, const QFont& font, int column, int rows,
               const std::function<QString(int)>& text)
{
    int need = head.sectionSizeHint(column);
    const QFontMetrics metrics(font);
    for (int row = 0; row < rows; ++row)
        need = qMax(need, CGridView::kNameIndent + metrics.horizontalAdvance(text(row)) +
                              CGridView::kSizeIndent);
    return need;
}

}  // namespace

int CGridView::SizeColumnNeed() const
{
    return ColumnNeed(*header(), font(), kSize, m_model.rowCount(),
                      [this](int row) { return m_model.SizeText(row); });
}

int CGridView::ChangeColumnNeed() const
{
    return ColumnNeed(*header(), font(), kChange, m_model.rowCount(),
                      [this](int row) { return m_model.ChangeText(row); });
}

void CGridView::FitColumns()
{
    if (!m_bInitialized || m_bFitting)
        return;
    m_bFitting = true;
    QHeaderView* head = header();
    int others = head->sectionSize(kColor);
    if (m_model.IsComparing()) {
        // The Change column fits its texts exactly: it comes and goes with the comparison.
        head->resizeSection(kChange, ChangeColumnNeed());
        others += head->sectionSize(kChange);
    }
    for (unsigned extra = 1; extra <= CResultsModel::kAllExtras; extra <<= 1) {
        if (const int section = m_model.SectionOf(extra); section >= 0) {
            head->resizeSection(section, ExtraColumnNeed(extra));
            others += head->sectionSize(section);
        }
    }
    // The name takes the room the pane gives; a width the user dragged the name to moves
    // the size column instead, which never gets narrower than its text.
    int size = qMax(SizeColumnNeed(), head->sectionSize(kSize));
    if (m_nWantedName > 0) {
        size = qMax(SizeColumnNeed(), viewport()->width() - others - m_nWantedName);
        m_nWantedName = 0;
    }
    head->resizeSection(kSize, size);
    head->resizeSection(kName, qMax(kMinNameWidth, viewport()->width() - others - size));
    m_bFitting = false;
}

void CGridView::OnSectionResized(int logicalIndex, int /*oldSize*/, int newSize)
{
    if (m_bFitting || !m_bInitialized)
        return;
    if (logicalIndex == kName)
        m_nWantedName = newSize;
    QMetaObject::invokeMethod(this, &CGridView::FitColumns, Qt::QueuedConnection);
}

bool CGridView::viewportEvent(QEvent* e)
{
    const bool result = QTreeView::viewportEvent(e);
    // The room changes with the pane and with the vertical scroll bar coming or going.
    if (e->type() == QEvent::Resize)
        FitColumns();
    return result;
}

int CGridView::EntryAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    return index.isValid() ? RowEntry(index.row()) : -1;
}

int CGridView::SelectedEntry() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : RowEntry(selected.front().row());
}

void CGridView::SetHotEntry(int nEntry)
{
    if (nEntry == m_nHotEntry)
        return;
    m_nHotEntry = nEntry;
    if (const int row = m_model.RowOfEntry(nEntry); row >= 0)
        scrollTo(m_model.index(row, kName));
    viewport()->update();
}

std::string CGridView::RowName(int row) const
{
    if (const CGoneEntry* gone = m_model.GoneOfRow(row))
        return gone->strName;
    const CEntry* entry = m_model.Entry(RowEntry(row));
    return entry ? entry->strName : std::string();
}

void CGridView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const
{
    // A row that no entry stands behind is left unpainted.
    const int i = index.row();
    const CEntry* entry = index.parent().isValid() ? nullptr : m_model.Entry(RowEntry(i));
    const CGoneEntry* gone = index.parent().isValid() ? nullptr : m_model.GoneOfRow(i);
    if (!entry && !gone)
        return;

    painter->save();
    const QRect row = option.rect;
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    const QPalette& pal = option.palette;
    painter->fillRect(row, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    if (!selected && entry && RowEntry(i) == m_nHotEntry) {
        // The entry the pointer is over in the pie: a lighter form of the highlight.
        QColor hot = pal.color(QPalette::Highlight);
        hot.setAlpha(70);
        painter->fillRect(row, hot);
    }
    // A folder gone since the earlier scan: no swatch, as it has no wedge, and its own grey.
    const QColor textColor = selected ? pal.color(QPalette::HighlightedText)
                             : gone   ? ToQColor(CResultsModel::kGoneColor)
                                      : pal.color(QPalette::Text);

    // The widths as they are now: a column the user drags repaints at its new width.
    const QHeaderView* head = header();
    const int w0 = head->sectionSize(kColor);
    const int w1 = head->sectionSize(kName);
    const int w2 = head->sectionSize(kSize);
    const int left = head->sectionViewportPosition(kColor);
    const int top = row.top();
    const int height = row.height();

    // Swatch: its cell less a pixel on every side, outlined in black.
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (entry && w0 > 2 && height > 2) {
        painter->setPen(QPen(Qt::black, 0));
        painter->setBrush(m_model.SwatchColor(RowEntry(i)));
        painter->drawRect(QRect(left + 1, top + 1, w0 - 3, height - 3));
    }

    painter->setPen(textColor);
    const QRect nameCell(left + w0, top, w1, height);
    painter->setClipRect(nameCell);
    painter->drawText(nameCell.adjusted(kNameIndent, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      FromBytes(entry ? entry->strName : gone->strName));

    // A number right-aligned in its cell, clipped to it.
    const auto number = [painter, top, height](const QRect& cell, const QString& text) {
        const int textRight = cell.right() + 1 - kSizeIndent;  // the text's right edge
        painter->setClipRect(cell);
        painter->drawText(
            QRect(QPoint(textRight - 0x7FFF, top), QPoint(textRight - 1, top + height - 1)),
            Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    };
    const QRect sizeCell(nameCell.left() + w1, top, w2, height);
    number(sizeCell, m_model.SizeText(i));
    if (m_model.IsComparing())
        number(QRect(sizeCell.left() + w2, top, head->sectionSize(kChange), height),
               m_model.ChangeText(i));
    for (unsigned extra = 1; extra <= CResultsModel::kAllExtras; extra <<= 1)
        if (const int section = m_model.SectionOf(extra); section >= 0)
            number(QRect(head->sectionViewportPosition(section), top, head->sectionSize(section),
                         height),
                   m_model.ExtraText(i, extra));
    painter->restore();
}

void CGridView::resizeEvent(QResizeEvent* e)
{
    QTreeView::resizeEvent(e);
    // Qt repeats resize events of an unchanged size; the pane's width is stored at close.
    if (m_bInitialized && e->size().width() != e->oldSize().width())
        viewport()->update();
}

void CGridView::PickRow(const QPoint& point)
{
    if (m_doc.IsScanning())
        return;
    // Below the last row: no entry, but the pick still opens the branch.
    PickTreeChild(m_host, m_model.Entry(EntryAt(point)), UM_GRIDPICK);
}

void CGridView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        // The menu only: the list's selection stays as it is.
        int entry = m_doc.IsScanning() ? -1 : EntryAt(e->position().toPoint());
        if (entry < 0 && !m_doc.IsScanning())
            entry = CViewHost::kListBackground;
        m_host.ShowEntryContextMenu(int(e->modifiers()), e->globalPosition().toPoint(), entry);
        return;
    }
    QTreeView::mousePressEvent(e);
}

void CGridView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        // The second press of a quick right double-click: a menu again, no selection.
        mousePressEvent(e);
        return;
    }
    QTreeView::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton)
        PickRow(e->position().toPoint());
}

void CGridView::PickSelectedRow()
{
    const int entry = SelectedEntry();
    if (entry < 0 || m_doc.IsScanning())
        return;
    PickTreeChild(m_host, m_model.Entry(entry), UM_GRIDPICK);
}

void CGridView::ShowMenuForSelection()
{
    const int entry = m_doc.IsScanning() ? -1 : SelectedEntry();
    // Below the row, as a menu opened by its key usually is; the list's corner for none.
    const QRect row =
        entry >= 0 ? visualRect(m_model.index(m_model.RowOfEntry(entry), kName)) : QRect();
    const QPoint at = row.isValid() && viewport()->rect().intersects(row)
                          ? QPoint(row.left() + row.height(), row.bottom())
                          : QPoint(0, 0);
    m_host.ShowEntryContextMenu(0, viewport()->mapToGlobal(at), entry);
}

void CGridView::keyPressEvent(QKeyEvent* e)
{
    if (IsOpenKey(*e)) {
        PickSelectedRow();
        return;
    }
    if (IsMenuKey(*e)) {
        ShowMenuForSelection();
        return;
    }
    QTreeView::keyPressEvent(e);
}
