/*
 * Builds a modal dialog from a template and carries values between its members and controls.
 * DoModal makes the controls once, lets OnInitDialog load them, then runs the event loop; accept
 * reads them back before closing. Both directions pass through the one virtual DoDataExchange,
 * whose DDX functions choose by m_bSaveAndValidate. They find controls by id in the map that
 * CreateControls fills, so that must come first.
 */
#include "TemplateDialog.h"

#include "DialogTemplate.h"
#include "res/Resources.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>

#include <vector>

CTemplateDialog::CTemplateDialog(int nIDTemplate, QWidget* pParent)
    : QDialog(pParent), m_nIDTemplate(nIDTemplate)
{
}

CTemplateDialog::~CTemplateDialog() = default;

bool CTemplateDialog::CreateControls()
{
    // A set m_pTemplate also marks the controls as made, so a second DoModal reuses them.
    if (m_pTemplate)
        return true;
    m_pTemplate = res::Dialog(m_nIDTemplate);
    if (!m_pTemplate)
        return false;
    m_pLayout = std::make_unique<CDialogTemplateLayout>(*m_pTemplate);
    m_controls = m_pLayout->Apply(*this);
    return true;
}

int CTemplateDialog::DoModal()
{
    if (!CreateControls() || !OnInitDialog())
        return -1;
    return exec() == QDialog::Accepted ? res::IDOK : res::IDCANCEL;
}

bool CTemplateDialog::OnInitDialog()
{
    // False means no template, and then m_pLayout is null too, so the return guards the call
    // below.
    if (!UpdateData(false))
        return false;
    m_pLayout->Fit(*this);  // the texts are the members' now
    return true;
}

void CTemplateDialog::DoDataExchange(CDataExchange&) {}

bool CTemplateDialog::UpdateData(bool bSaveAndValidate)
{
    if (!m_pTemplate)
        return false;
    CDataExchange dx(*this, bSaveAndValidate);
    DoDataExchange(dx);
    return true;
}

QWidget* CTemplateDialog::GetDlgItem(int nID) const
{
    const auto it = m_controls.find(nID);
    return it == m_controls.end() ? nullptr : it->second;
}

void CTemplateDialog::CenterWindow()
{
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = owner ? owner->frameGeometry() : screen->availableGeometry();
    QRect placed(QPoint(0, 0), size());
    placed.moveCenter(area.center());
    // Kept on the screen even when the owner is partly off it.
    const QRect bounds = screen->availableGeometry();
    // QRect::right() is the last pixel inside, hence the + 1: on a screen of 0 to 1919, a 400 wide
    // dialog may start at 1520 at most. The outer qMax wins when the dialog is larger than the
    // screen, so its top left corner stays visible.
    placed.moveLeft(qMax(bounds.left(), qMin(placed.left(), bounds.right() - placed.width() + 1)));
    placed.moveTop(qMax(bounds.top(), qMin(placed.top(), bounds.bottom() - placed.height() + 1)));
    move(placed.topLeft());
}

void CTemplateDialog::accept()
{
    // The members are filled before the dialog closes; if the exchange cannot run, it stays open.
    if (UpdateData(true))
        QDialog::accept();
}

void DDX_Control(CDataExchange& dx, int nID, QCheckBox*& pControl)
{
    pControl = qobject_cast<QCheckBox*>(dx.m_pDlgWnd->GetDlgItem(nID));
}

void DDX_Radio(CDataExchange& dx, int nIDFirst, int& value)
{
    auto* first = qobject_cast<QRadioButton*>(dx.m_pDlgWnd->GetDlgItem(nIDFirst));
    QButtonGroup* group = first ? first->group() : nullptr;
    if (!group)
        return;
    // The group in template order: its buttons' ids are in the order they were added.
    std::vector<QAbstractButton*> buttons;
    for (const res::DialogControl& c : dx.m_pDlgWnd->Template()->controls)
        if (QAbstractButton* b = group->button(c.id); b && c.kind == res::ControlKind::RadioButton)
            buttons.push_back(b);
    if (dx.m_bSaveAndValidate) {
        // The value is a position in the group, not a control id: the third button ticked gives 2,
        // none leaves -1.
        value = -1;
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked())
                value = int(i);
        return;
    }
    // An exclusive group never lets its last ticked button go; none ticked is a valid state.
    group->setExclusive(false);
    // With value -1 no index matches, so each button ends up unticked.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setChecked(int(i) == value);
    group->setExclusive(true);
}

void DDX_Check(CDataExchange& dx, int nID, bool& value)
{
    auto* box = qobject_cast<QCheckBox*>(dx.m_pDlgWnd->GetDlgItem(nID));
    if (!box)
        return;
    if (dx.m_bSaveAndValidate)
        value = box->isChecked();
    else
        box->setChecked(value);
}

void DDX_Text(CDataExchange& dx, int nID, std::string& value)
{
    auto* label = qobject_cast<QLabel*>(dx.m_pDlgWnd->GetDlgItem(nID));
    if (!label)
        return;
    // Needed when reading back too: decoding replaces invalid bytes, so the label is compared with
    // the decoded text, and value is overwritten only if the label really changed.
    const QString shown = QString::fromStdString(value);
    if (!dx.m_bSaveAndValidate)
        label->setText(shown);
    else if (label->text() != shown)  // bytes that are not UTF-8 stay as they were
        value = label->text().toStdString();
}
