/*
 * Shows ready-made report lines in labels and keeps the unreadable folder paths behind a Details
 * button. The caller fills the members before DoModal; OnInitDialog then copies them into the
 * controls and shows or hides the button by the unreadable count. OnDetails uses that count and
 * the path list only when clicked.
 */
#include "ResultsDlg.h"

#include "res/DialogResources.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

CResultsDlg::CResultsDlg(QWidget* pParent) : CTemplateDialog(res::IDD_RESULTS, pParent) {}

CResultsDlg::~CResultsDlg() = default;

void CResultsDlg::DoDataExchange(CDataExchange& dx)
{
    DDX_Text(dx, res::IDC_BRANCH_LINE, m_strBranchLine);
    DDX_Text(dx, res::IDC_USED_LINE, m_strUsedLine);
    DDX_Text(dx, res::IDC_FREE_LINE, m_strFreeLine);
    DDX_Text(dx, res::IDC_BRANCH_SIZE_LINE, m_strBranchSizeLine);
    DDX_Text(dx, res::IDC_CAPACITY_LINE, m_strCapacityLine);
    DDX_Text(dx, res::IDC_NOTE_LINE, m_strNoteLine);
}

bool CResultsDlg::OnInitDialog()
{
    // The base call comes first: it fits the dialog to the texts, and CenterWindow needs the final
    // size.
    if (!CTemplateDialog::OnInitDialog())
        return false;
    CenterWindow();
    if (auto* details = qobject_cast<QPushButton*>(GetDlgItem(res::IDC_UNREADABLE_DETAILS))) {
        details->setEnabled(m_nUnreadable > 0);
        details->setVisible(m_nUnreadable > 0);
        // OnInitDialog runs at each DoModal while the controls are kept, so a second connection
        // would open the box twice per click.
        if (!m_bDetailsConnected) {
            connect(details, &QPushButton::clicked, this, &CResultsDlg::OnDetails);
            m_bDetailsConnected = true;
        }
    }
    return true;
}

void CResultsDlg::OnDetails()
{
    // The paths themselves, in the box's own text: no further button to find them behind.
    QStringList lines;
    lines << QStringLiteral("%1 could not be read; the sizes leave out what is in them.")
                 .arg(m_nUnreadable == 1 ? QStringLiteral("1 folder")
                                         : QStringLiteral("%1 folders").arg(m_nUnreadable));
    lines << QString();
    for (const std::string& path : m_listUnreadable)
        lines << QString::fromUtf8(path.data(), qsizetype(path.size()));
    // The list may be shorter than the count: 25 unreadable with 20 paths listed ends in "... and
    // 5 more".
    if (m_nUnreadable > long(m_listUnreadable.size()))
        lines
            << QStringLiteral("... and %1 more").arg(m_nUnreadable - long(m_listUnreadable.size()));
    QMessageBox box(QMessageBox::Information, windowTitle(), lines.join(QLatin1Char('\n')),
                    QMessageBox::Ok, this);
    // Without this, a folder name holding something like <b> could be rendered as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
