#pragma once

#include "platform/RememberedScans.h"

#include <QDialog>

#include <string>
#include <vector>

class QTreeWidget;

// Compare With's choice: one of the scans the program remembered of the branch shown or of
// a folder above it (branch, date, size of its file), newest first, or another file.
class CCompareDlg : public QDialog {
    Q_OBJECT
public:
    CCompareDlg(const std::vector<platform::RememberedScan>& scans, QWidget* pParent = nullptr);
    ~CCompareDlg() override;

    enum class Choice { None, Remembered, OtherFile };
    Choice m_choice = Choice::None;
    std::string m_strPath;  // the remembered scan chosen

    QTreeWidget* List() const { return m_pList; }

private:
    std::vector<platform::RememberedScan> m_listScans;
    QTreeWidget* m_pList = nullptr;
};
