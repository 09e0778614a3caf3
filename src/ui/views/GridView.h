#pragma once

#include "views/ResultsModel.h"

#include <QTreeView>

#include <string>

class CTallymapDoc;
class CViewHost;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QResizeEvent;
class QStyleOptionViewItem;

// The size list: one row per entry of the results, in their order, read through the results
// model and painted as swatch, name and size.
class CGridView : public QTreeView {
    Q_OBJECT
public:
    CGridView(CViewHost& host, const CTallymapDoc& doc, CResultsModel& model,
              QWidget* parent = nullptr);

    void OnInitialUpdate();

    int RowCount() const { return m_model.rowCount(); }
    std::string RowName(int row) const;
    // The entry a row shows; -1 for none or, while comparing, a gone folder's row.
    int RowEntry(int row) const { return m_model.EntryOfRow(row); }

    // What a double-click at point (viewport coordinates) does: picks the row's folder.
    void PickRow(const QPoint& point);
    // What Enter does: picks the selected row's folder, as a double-click on it would.
    void PickSelectedRow();
    // What the Menu key and Shift+F10 do: the right-click menu over the selected row.
    void ShowMenuForSelection();
    // The entry of the row at point (viewport coordinates), -1 for none.
    int EntryAt(const QPoint& point) const;

    // The Size column takes the width its widest text needs in the chosen unit (never less
    // than it has), and the name column gives way so that the Size column stays in view:
    // run when the results, the unit or the room change.
    void FitColumns();
    // The width the Size column needs for the present results and unit.
    int SizeColumnNeed() const;
    // The same for the Change column while comparing.
    int ChangeColumnNeed() const;

    // The columns chosen beyond swatch, name and size (CResultsModel::Extra bits), stored in
    // the profile; a header click on one sorts the rows by it, on Size back to their order.
    void SetExtraColumns(unsigned extras);
    unsigned ExtraColumns() const { return m_model.ExtraColumns(); }
    void OnHeaderClicked(int section);
    // The width an extra column needs for the present results.
    int ExtraColumnNeed(unsigned extra) const;

    // The row of entry nEntry is marked as the one the pointer is over in the pie; -1 for none.
    void SetHotEntry(int nEntry);
    int HotEntry() const { return m_nHotEntry; }
    // The entry of the selected row, -1 for none.
    int SelectedEntry() const;

    enum Column {
        kColor = CResultsModel::kColor,
        kName = CResultsModel::kName,
        kSize = CResultsModel::kSize,
        kChange = CResultsModel::kChange
    };

    // Gaps between a cell's edge and its text: the name's from the left, the size's from
    // the right.
    static constexpr int kNameIndent = 3;
    static constexpr int kSizeIndent = 4;
    // The name column gives way down to this and no further.
    static constexpr int kMinNameWidth = 24;

signals:
    // The selected row's entry changed (-1: none selected).
    void selectedEntryChanged(int nEntry);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void OnSectionResized(int logicalIndex, int oldSize, int newSize);
    void ShowSortHeader();

    CViewHost& m_host;
    const CTallymapDoc& m_doc;
    CResultsModel& m_model;
    bool m_bInitialized = false;
    int m_nWantedName = 0;  // a name width the user dragged to, not yet fitted
    bool m_bFitting = false;
    int m_nHotEntry = -1;
};
