#include "ResultsDlg.h"

#include "res/DialogResources.h"

CResultsDlg::CResultsDlg(QWidget* pParent) : CTemplateDialog(res::IDD_RESULTS, pParent) {}

CResultsDlg::~CResultsDlg() = default;

void CResultsDlg::DoDataExchange(CDataExchange& dx)
{
    DDX_Text(dx, res::IDC_BRANCH_LINE, m_strBranchLine);
    DDX_Text(dx, res::IDC_USED_LINE, m_strUsedLine);
    DDX_Text(dx, res::IDC_FREE_LINE, m_strFreeLine);
    DDX_Text(dx, res::IDC_BRANCH_SIZE_LINE, m_strBranchSizeLine);
    DDX_Text(dx, res::IDC_CAPACITY_LINE, m_strCapacityLine);
    DDX_Text(dx, res::IDC_INCOMPLETE_LINE, m_strIncompleteLine);
}

bool CResultsDlg::OnInitDialog()
{
    if (!CTemplateDialog::OnInitDialog())
        return false;
    CenterWindow();
    return true;
}
