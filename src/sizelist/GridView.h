#pragma once

#include <QTreeWidget>

#include <string>

class CMainFrame;
class CTallymapDoc;

// The size list: one row per entry of the last scan, in the document's order. A row holds
// the entry's name and index only; what it shows comes from the document.
class CGridView : public QTreeWidget {
    Q_OBJECT
public:
    CGridView(CMainFrame& frame, CTallymapDoc& doc, QWidget* parent = nullptr);

    void OnInitialUpdate();

    // The rows, replaced at the end of every scan.
    void DeleteAllRows();
    void InsertRow(int index, const std::string& name);
    int RowCount() const { return topLevelItemCount(); }
    std::string RowName(int row) const;
    int RowEntry(int row) const;

    enum Column { kColor = 0, kName = 1, kSize = 2 };
    enum Role { kNameRole = Qt::UserRole, kEntryRole };

protected:
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    CMainFrame& m_frame;
    CTallymapDoc& m_doc;
    bool m_bInitialized = false;
};
