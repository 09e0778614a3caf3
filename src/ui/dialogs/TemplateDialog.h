#pragma once

#include "res/DialogResources.h"

#include <QDialog>

#include <map>
#include <memory>
#include <string>

class CDialogTemplateLayout;
class QCheckBox;

namespace res {
struct DialogTemplate;
}  // namespace res

class CTemplateDialog;

// One run of a dialog's data exchange: members into controls, or controls into members.
class CDataExchange {
public:
    CDataExchange(CTemplateDialog& dlg, bool bSaveAndValidate)
        : m_pDlgWnd(&dlg), m_bSaveAndValidate(bSaveAndValidate)
    {
    }
    CTemplateDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;  // true: controls into members
};

// A modal dialog built from its template: the controls are made when it first runs, then
// OnInitDialog moves the members into them. OK reads them back into the members before
// the dialog ends; Cancel, Esc and the close box leave the members as they were.
class CTemplateDialog : public QDialog {
    Q_OBJECT
public:
    CTemplateDialog(int nIDTemplate, QWidget* pParent);
    ~CTemplateDialog() override;

    // Runs the dialog; res::IDOK or res::IDCANCEL, -1 when its template is missing.
    int DoModal();
    // Makes the controls if that has not been done; false when the template is missing.
    bool CreateControls();
    // Runs the data exchange; bSaveAndValidate true reads the controls into the members.
    bool UpdateData(bool bSaveAndValidate = true);
    QWidget* GetDlgItem(int nID) const;
    // Nullptr until the controls are made.
    const res::DialogTemplate* Template() const { return m_pTemplate; }
    // Over the owner's window, or the screen when there is none.
    void CenterWindow();

    void accept() override;

protected:
    virtual void DoDataExchange(CDataExchange& dx);
    // Moves the members into the controls and fits the dialog to their texts; a dialog
    // adds its own set-up after this.
    virtual bool OnInitDialog();

private:
    int m_nIDTemplate;
    const res::DialogTemplate* m_pTemplate = nullptr;
    std::unique_ptr<CDialogTemplateLayout> m_pLayout;
    std::map<int, QWidget*> m_controls;  // owned by the dialog as its children
};

// The exchanges the dialogs use. An id without a control of the right kind does nothing.
void DDX_Control(CDataExchange& dx, int nID, QCheckBox*& pControl);
// The radio group that starts at nIDFirst: the index of its ticked button, -1 for none.
void DDX_Radio(CDataExchange& dx, int nIDFirst, int& value);
void DDX_Check(CDataExchange& dx, int nID, bool& value);
// A static text; the bytes are UTF-8 as far as they go.
void DDX_Text(CDataExchange& dx, int nID, std::string& value);
