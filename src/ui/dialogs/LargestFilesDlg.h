#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QShowEvent;
class QTreeWidget;
class QTreeWidgetItem;

// The largest files below a branch: size, the other measure, name, folder and modification
// time, sortable by any column, with what the list's entries offer (open the folder, copy the
// path, Move to Trash, Delete Permanently). It only shows what it is given and asks its owner
// to act.
class CLargestFilesDlg : public QDialog {
    Q_OBJECT
public:
    struct Row {
        QString strSize;  // as the size unit shows it
        double dBytes = 0.0;
        QString strOther;  // by the other measure, shown the same way
        double dOtherBytes = 0.0;
        QString strName;
        QString strFolder;
        std::int64_t nModified = 0;  // seconds since the epoch; 0 when unknown
    };
    // bLocal: the files are on this computer's disk (not a scan file's), so they can be
    // opened and removed. bDiskUsage: the sizes are space on disk, the other measure the byte
    // size; else the other way round.
    CLargestFilesDlg(QWidget* pParent, const QString& strHeading, std::vector<Row> rows,
                     bool bLocal, bool bDiskUsage);
    ~CLargestFilesDlg() override;

    // Each gets the row's index as given; m_fnRemove says whether the file went.
    std::function<void(int nRow)> m_fnOpenFolder;
    std::function<void(int nRow)> m_fnCopyPath;
    std::function<bool(int nRow, bool bToTrash)> m_fnRemove;

    QTreeWidget* List() const { return m_pList; }
    // The row index of the current item; -1 for none.
    int CurrentRow() const;
    // The item menu at a point of the list's viewport, for the current item.
    void ShowMenu(const QPoint& ptViewport);
    void Remove(bool bToTrash);

    enum Column { kSize = 0, kOtherSize, kName, kFolder, kModified };
    static constexpr int kRowRole = Qt::UserRole;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void FitColumns();

    QLabel* m_pHeading = nullptr;
    QTreeWidget* m_pList = nullptr;
    bool m_bLocal = false;
    bool m_bFitted = false;
};
