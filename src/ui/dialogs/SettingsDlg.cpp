/*
 * Moves the options between members and controls through one exchange routine that serves both
 * directions. A click on the free-space box runs that exchange at once, so that the box for black
 * can follow it.
 */
#include "SettingsDlg.h"

#include "res/DialogResources.h"

#include <QCheckBox>

CSettingsDlg::CSettingsDlg(QWidget* pParent) : CTemplateDialog(res::IDD_SETTINGS, pParent) {}

CSettingsDlg::~CSettingsDlg() = default;

void CSettingsDlg::DoDataExchange(CDataExchange& dx)
{
    // Sets the pointer that the enabling code below uses; it stays null when the template has no
    // such check box.
    DDX_Control(dx, res::IDC_SHOW_UNUSED_BLACK, m_btnShowUnusedBlack);
    DDX_Radio(dx, res::IDC_UNITS_BYTES, m_nUnits);
    DDX_Check(dx, res::IDC_SOUND, m_bSound);
    DDX_Check(dx, res::IDC_SHOW_UNUSED, m_bShowUnused);
    DDX_Check(dx, res::IDC_SHOW_UNUSED_BLACK, m_bShowUnusedBlack);
    DDX_Check(dx, res::IDC_SKIP_DOT_FOLDERS, m_bSkipDotFolders);
    DDX_Check(dx, res::IDC_DISK_USAGE, m_bDiskUsage);
    DDX_Check(dx, res::IDC_REMEMBER_SCANS, m_bRememberScans);
    DDX_Radio(dx, res::IDC_RINGS_1, m_nRings);
}

bool CSettingsDlg::OnInitDialog()
{
    if (!CTemplateDialog::OnInitDialog())
        return false;
    // A second run of the same object must not connect again, or one click would call the slot
    // twice.
    if (!m_bConnected) {
        if (auto* showUnused = qobject_cast<QCheckBox*>(GetDlgItem(res::IDC_SHOW_UNUSED)))
            connect(showUnused, &QCheckBox::clicked, this, &CSettingsDlg::OnShowUnusedClicked);
        m_bConnected = true;
    }
    CenterWindow();
    // Black applies to the free-space slice only, so it is offered only with that slice;
    // its tick stays as it is while it is disabled.
    if (m_btnShowUnusedBlack)
        m_btnShowUnusedBlack->setEnabled(m_bShowUnused);
    return true;
}

void CSettingsDlg::OnShowUnusedClicked()
{
    // m_bShowUnused holds the old tick until the controls are read back.
    UpdateData(true);
    if (m_btnShowUnusedBlack)
        m_btnShowUnusedBlack->setEnabled(m_bShowUnused);
}
