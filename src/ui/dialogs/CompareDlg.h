#pragma once

#include "kept/RememberedScans.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QTreeWidget;

// Compare With's choice: one of the scans the program remembered of the branch shown or of
// a folder above it (branch, time to the second, the branch's size and files when known),
// newest first, or another file.
class CCompareDlg : public QDialog {
    Q_OBJECT
public:
    struct Row {
        platform::RememberedScan scan;
        std::optional<double> dBytes;  // the branch's, when known
        std::optional<std::uint64_t> nFiles;
    };
    CCompareDlg(const std::vector<Row>& rows, int nUnits, QWidget* pParent = nullptr);
    ~CCompareDlg() override;

    enum class Choice { None, Remembered, OtherFile };
    Choice m_choice = Choice::None;
    std::string m_strPath;  // the remembered scan chosen

    QTreeWidget* List() const { return m_pList; }

private:
    std::vector<Row> m_listRows;
    QTreeWidget* m_pList = nullptr;
};
