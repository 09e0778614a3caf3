#pragma once

#include "document/DocHost.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <string>

class QLabel;

// The modeless box that shows which folder the scan has just summed. No buttons, no close
// box; Esc only hides it and the scan goes on. Destroying the object closes it.
class CProgressDlg : public QDialog, public CProgressBox {
    Q_OBJECT
public:
    explicit CProgressDlg(QWidget* pParentWnd);
    ~CProgressDlg() override;

    // Creates and shows the window centred over its parent, showing "starting...".
    bool Create();

    // Stores the text; what is on screen follows within one refresh period.
    void SetText(const std::string& text) override;

    QString m_strText;  // the latest text; the control shows it after the next refresh
    QString ShownText() const;  // what the control shows now
    int RefreshCount() const { return m_nRefreshes; }

    // At most about 60 refreshes a second: repainting on every text would make the
    // scan wait on the screen.
    static constexpr int kRefreshMs = 16;

private:
    void OnInitDialog();
    void UpdateData();  // puts m_strText into the control
    void OnRefreshTimer();

    QLabel* m_pText = nullptr;  // control 1029, owned by the dialog
    QTimer m_refreshTimer;
    int m_nRefreshes = 0;
};
