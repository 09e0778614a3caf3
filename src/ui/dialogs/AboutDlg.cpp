/*
 * Builds its dialog from a template resource and centres it once the base class has initialised
 * it.
 */
#include "AboutDlg.h"

#include "res/Resource.h"

CAboutDlg::CAboutDlg(QWidget* pParent) : CTemplateDialog(res::IDD_ABOUTBOX, pParent) {}

CAboutDlg::~CAboutDlg() = default;

bool CAboutDlg::OnInitDialog()
{
    if (!CTemplateDialog::OnInitDialog())
        return false;
    CenterWindow();
    return true;
}
