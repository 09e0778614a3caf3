#pragma once

#include "TemplateDialog.h"

class QCheckBox;

// Edits the options: the unit of sizes, the end-of-scan sound, the free-space slice at a
// drive root and whether that slice is black, what a scan counts and whether it keeps its
// scan file. The caller fills the members, runs the dialog and on IDOK reads them back; the
// dialog itself stores nothing.
class CSettingsDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CSettingsDlg(QWidget* pParent = nullptr);
    ~CSettingsDlg() override;

    QCheckBox* m_btnShowUnusedBlack = nullptr;  // control 1015, owned by the dialog
    int m_nUnits = -1;  // 0 bytes, 1 kilobytes, 2 megabytes, 3 Automatic; -1 none chosen
    bool m_bSound = false;
    bool m_bShowUnused = false;
    bool m_bShowUnusedBlack = false;
    bool m_bSkipDotFolders = false;
    bool m_bDiskUsage = false;
    bool m_bRememberScans = false;
    int m_nRings = 0;  // 0 the pie alone, up to 4: rings of four levels below around it

protected:
    void DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;

private:
    void OnShowUnusedClicked();
    bool m_bConnected = false;
};
