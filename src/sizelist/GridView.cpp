/*
 * Runs a flat three-column list whose rows carry data but no text. The constructor fixes the look
 * and the header, and OnInitialUpdate later sets the column widths from the profile or from the
 * viewport. Only after that call do width changes reach the profile. InsertRow stores a name and
 * an entry index under two item roles of the first column, and RowName and RowEntry read them
 * back.
 */
#include "GridView.h"

#include "document/TallymapDoc.h"
#include "frame/MainFrame.h"
#include "platform/Profile.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QResizeEvent>

CGridView::CGridView(CMainFrame& frame, CTallymapDoc& doc, QWidget* parent)
    : QTreeWidget(parent), m_frame(frame), m_doc(doc)
{
    setColumnCount(3);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    // Sorting stays off so that rows keep the positions InsertRow gives them.
    setSortingEnabled(false);
    auto* headerItem = new QTreeWidgetItem(QStringList{QString(), QStringLiteral("Item"),
                                                       QStringLiteral("Size")});
    headerItem->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
    setHeaderItem(headerItem);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
}

void CGridView::OnInitialUpdate()
{
    m_bInitialized = true;
    const int w = viewport()->width();
    int c = platform::GetProfileInt("Screen", "color", 0);
    int n = platform::GetProfileInt("Screen", "name", 0);
    int s = platform::GetProfileInt("Screen", "size", 0);
    // Saved widths count only as a set: one that is zero or wider than the viewport, or a sum that
    // does not fit, discards all three.
    if (c == 0 || n == 0 || s == 0 || c > w || n > w || s > w || w < c + n + s) {
        c = w / 5;
        n = (2 * w) / 5;
        // The last column takes the rounding remainder, so the three fill the viewport exactly:
        // 502 pixels split into 100, 200 and 202.
        s = w - c - n;
    }
    setColumnWidth(kColor, c);
    setColumnWidth(kName, n);
    setColumnWidth(kSize, s);
}

void CGridView::DeleteAllRows()
{
    // clear() deletes the items but leaves the header in place.
    clear();
}

void CGridView::InsertRow(int index, const std::string& name)
{
    // The row carries the entry's name and index; it shows no text of its own.
    auto* item = new QTreeWidgetItem;
    // Kept as raw bytes with an explicit length, so RowName returns the name without any change of
    // encoding.
    item->setData(kColor, kNameRole, QByteArray(name.data(), qsizetype(name.size())));
    item->setData(kColor, kEntryRole, index);
    // Only the position is bounded, not the stored index: index 7 inserted into three rows becomes
    // row 3, and RowEntry(3) still returns 7. The tree takes ownership of the item.
    insertTopLevelItem(qBound(0, index, topLevelItemCount()), item);
}

std::string CGridView::RowName(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->data(kColor, kNameRole).toByteArray().toStdString() : std::string();
}

int CGridView::RowEntry(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    // topLevelItem gives null for a row out of range, which becomes -1 here and an empty string in
    // RowName.
    return item ? item->data(kColor, kEntryRole).toInt() : -1;
}

void CGridView::resizeEvent(QResizeEvent* e)
{
    QTreeWidget::resizeEvent(e);
    // Qt repeats resize events of an unchanged size; only a change is the user's.
    if (m_bInitialized && e->size().width() != e->oldSize().width()) {
        // The event reports the viewport's size, while width() is that of the whole widget, frame
        // and scroll bar included.
        platform::WriteProfileInt("Screen", "grid", width());
        viewport()->update();
    }
}

void CGridView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        // The menu only: the list's selection stays as it is.
        m_frame.ShowContextMenu(int(e->modifiers()), e->globalPosition().toPoint());
        return;
    }
    QTreeWidget::mousePressEvent(e);
}
