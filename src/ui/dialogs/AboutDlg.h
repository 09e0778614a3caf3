#pragma once

#include "dialogs/TemplateDialog.h"

// The About box: what the program does, its version, its licence and where its source is.
class CAboutDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);
    ~CAboutDlg() override;

protected:
    bool OnInitDialog() override;
};
