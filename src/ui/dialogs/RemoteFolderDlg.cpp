/*
 * Asks for a machine and a folder on it, and hands both back as UTF-8 strings. The caller may fill
 * in the two edits, runs the dialog, and reads them once it is accepted. A change in either edit
 * goes through the same check, which alone decides whether OK can be pressed. Nothing here tries
 * to reach the machine.
 */
#include "RemoteFolderDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CRemoteFolderDlg::CRemoteFolderDlg(QWidget* pParent)
    : QDialog(pParent), m_pDestination(new QLineEdit(this)),
      m_pPath(new QLineEdit(QStringLiteral("/"), this)),
      m_pButtons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(QStringLiteral("Open Remote Folder"));
    m_pDestination->setPlaceholderText(QStringLiteral("user@host"));
    m_pDestination->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Machine:"), m_pDestination);
    form->addRow(QStringLiteral("&Folder there:"), m_pPath);
    auto* note = new QLabel(
        QStringLiteral(
            "Reached with ssh, with your own ssh settings, keys and agent; scanned there "
            "by tallymap, or by ncdu where tallymap is not installed."),
        this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(m_pButtons);
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pDestination, &QLineEdit::textChanged, this, &CRemoteFolderDlg::UpdateOk);
    connect(m_pPath, &QLineEdit::textChanged, this, &CRemoteFolderDlg::UpdateOk);
    // textChanged tells of later changes only, so the first state is set here: the path starts as
    // "/" but the machine is empty, which leaves OK disabled.
    UpdateOk();
}

void CRemoteFolderDlg::SetDestination(const std::string& destination)
{
    m_pDestination->setText(QString::fromStdString(destination));
}

void CRemoteFolderDlg::SetPath(const std::string& path)
{
    m_pPath->setText(QString::fromStdString(path));
}

// Blanks around what is typed are never part of a host's name; a path keeps its own.
std::string CRemoteFolderDlg::Destination() const
{
    return m_pDestination->text().trimmed().toStdString();
}

std::string CRemoteFolderDlg::Path() const { return m_pPath->text().toStdString(); }

void CRemoteFolderDlg::UpdateOk()
{
    // The machine is judged trimmed, as Destination() returns it, so two blanks keep OK disabled.
    // The path is judged as typed, so a single blank counts as a folder name.
    m_pButtons->button(QDialogButtonBox::Ok)
        ->setEnabled(!m_pDestination->text().trimmed().isEmpty() && !m_pPath->text().isEmpty());
}
