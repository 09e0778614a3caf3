#include "ProgressDlg.h"

#include "DialogTemplate.h"
#include "res/Resource.h"
#include "res/Resources.h"

#include <QLabel>

CProgressDlg::CProgressDlg(QWidget* pParentWnd)
    : QDialog(pParentWnd, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setModal(false);
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CProgressDlg::OnRefreshTimer);
}

CProgressDlg::~CProgressDlg() = default;

bool CProgressDlg::Create()
{
    const res::DialogTemplate* tmpl = res::Dialog(res::IDD_PROGRESS);
    if (!tmpl)
        return false;
    const auto controls = CDialogTemplateLayout(*tmpl).Apply(*this);
    const auto it = controls.find(res::IDC_PROGRESS_TEXT);
    m_pText = it == controls.end() ? nullptr : qobject_cast<QLabel*>(it->second);
    if (!m_pText)
        return false;
    OnInitDialog();
    show();  // a dialog with a parent opens centred over it
    return true;
}

void CProgressDlg::OnInitDialog()
{
    m_strText = QStringLiteral("starting...");
    UpdateData();
}

void CProgressDlg::SetText(const std::string& text)
{
    m_strText = QString::fromStdString(text);
    if (!m_refreshTimer.isActive()) {
        // The first text after a quiet spell shows at once; later ones wait for the timer.
        UpdateData();
        m_refreshTimer.start();
    }
}

void CProgressDlg::OnRefreshTimer()
{
    if (m_pText && m_pText->text() != m_strText)
        UpdateData();
    else
        m_refreshTimer.stop();  // nothing new: the control already shows the latest text
}

void CProgressDlg::UpdateData()
{
    if (!m_pText)
        return;
    m_pText->setText(m_strText);
    ++m_nRefreshes;
}

QString CProgressDlg::ShownText() const
{
    return m_pText ? m_pText->text() : QString();
}
