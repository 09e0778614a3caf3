#pragma once

#include "TemplateDialog.h"

#include <string>
#include <vector>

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
    // What the figures are: space on disk, cut short by a stop, folders not read; empty
    // for a complete scan of byte sizes.
    std::string m_strNoteLine;
    long m_nUnreadable = 0;
    std::vector<std::string> m_listUnreadable;  // the first paths; Details lists them

protected:
    void DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;

private:
    void OnDetails();
    bool m_bDetailsConnected = false;
};
