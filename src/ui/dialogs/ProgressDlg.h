#pragma once

#include "document/ScanCounts.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>

class QFontMetrics;
class QLabel;
class QPushButton;

// The modeless box that shows which folder the scan has just summed and the counts so far,
// with Stop. Esc and the close box stop too; the box then stays, Stop disabled, until the
// scan has ended. Destroying the object closes it.
class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDlg(QWidget* pParentWnd);
    ~CProgressDlg() override;

    // Creates and shows the window centred over its parent, showing "starting...".
    bool Create();

    // Stores the text; what is on screen follows within one refresh period. Of a long path
    // only the drive ("C:\") and the last kKeptTail bytes are kept: more never fits.
    void SetText(const std::string& text);
    static constexpr std::size_t kKeptTail = 1024;

    // Read at every refresh; unset, the counts line stays empty.
    std::function<ScanCounts()> m_fnCounts;
    int m_nUnits = 0;  // the unit the bytes are shown in
    // Runs once, when the user first asks to stop.
    std::function<void()> m_fnStop;

    QString m_strText;          // the latest text; the control shows it after the next refresh
    QString ShownText() const;  // what the control shows now, shortened to fit
    QString ShownCounts() const;
    bool IsStopRequested() const { return m_bStopRequested; }
    int RefreshCount() const { return m_nRefreshes; }

    // Esc, the Stop button and the close box come here: a stop, never a hidden box.
    void reject() override;

    // At most about 30 refreshes a second: repainting on every folder would make the scan
    // wait on the screen.
    static constexpr int kRefreshMs = 33;

    // path shortened to width in the middle, so the drive and the last folder stay.
    static QString ElidePath(const QString& path, const QFontMetrics& metrics, int width);
    // "1,234 folders, 5,678 files, 90,123 bytes in 0:42" ("90.1 KB in 0:42" in Automatic)
    static QString CountsText(const ScanCounts& counts, int nUnits);

private:
    void OnInitDialog();
    void UpdateData();  // puts the latest text and counts into the controls
    void OnRefreshTimer();

    QLabel* m_pText = nullptr;    // control 1029, owned by the dialog
    QLabel* m_pCounts = nullptr;  // control 1030
    QPushButton* m_pStop = nullptr;
    QTimer m_refreshTimer;
    int m_nRefreshes = 0;
    bool m_bStopRequested = false;
};
