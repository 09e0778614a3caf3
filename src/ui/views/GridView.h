#pragma once

#include <QTreeWidget>

#include <string>

class CTallymapDoc;
class CViewHost;
class QMouseEvent;
class QPainter;
class QResizeEvent;
class QStyleOptionViewItem;

// The size list: one row per entry of the last scan, in the document's order. A row holds
// the entry's name and index only; what it shows (swatch, name, size) is painted from the
// document.
class CGridView : public QTreeWidget {
    Q_OBJECT
public:
    CGridView(CViewHost& host, const CTallymapDoc& doc, QWidget* parent = nullptr);

    void OnInitialUpdate();

    // The rows, replaced at the end of every scan.
    void DeleteAllRows();
    void InsertRow(int index, const std::string& name);
    int RowCount() const { return topLevelItemCount(); }
    std::string RowName(int row) const;
    int RowEntry(int row) const;

    // What a double-click at point (viewport coordinates) does: picks the row's folder.
    void PickRow(const QPoint& point);

    enum Column { kColor = 0, kName = 1, kSize = 2 };
    enum Role { kNameRole = Qt::UserRole, kEntryRole };

    // Gaps between a cell's edge and its text: the name's from the left, the size's from
    // the right.
    static constexpr int kNameIndent = 3;
    static constexpr int kSizeIndent = 4;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    CViewHost& m_host;
    const CTallymapDoc& m_doc;
    bool m_bInitialized = false;
};
