#pragma once

#include "TemplateDialog.h"

#include <string>

// Shows the five report lines of the last scan, from the top: size of the branch, free
// space, used space, capacity, the branch; under them, after a stopped scan, that the
// figures are incomplete. It only displays what it is given.
class CResultsDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CResultsDlg(QWidget* pParent = nullptr);
    ~CResultsDlg() override;

    std::string m_strBranchLine;
    std::string m_strUsedLine;
    std::string m_strFreeLine;
    std::string m_strBranchSizeLine;
    std::string m_strCapacityLine;
    std::string m_strIncompleteLine;  // below the lines; empty for a complete scan

protected:
    void DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
};
