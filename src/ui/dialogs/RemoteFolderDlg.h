#pragma once

#include <QDialog>

#include <string>

class QDialogButtonBox;
class QLineEdit;

// Open Remote Folder's question: the machine, as the user gives it to ssh, and the folder
// there. OK is offered once both are given.
class CRemoteFolderDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRemoteFolderDlg(QWidget* pParent = nullptr);

    void SetDestination(const std::string& destination);
    void SetPath(const std::string& path);
    std::string Destination() const;
    std::string Path() const;

    QLineEdit* DestinationEdit() const { return m_pDestination; }
    QLineEdit* PathEdit() const { return m_pPath; }
    QDialogButtonBox* Buttons() const { return m_pButtons; }

private:
    void UpdateOk();

    QLineEdit* m_pDestination;  // owned by the dialog, as all its controls
    QLineEdit* m_pPath;
    QDialogButtonBox* m_pButtons;
};
