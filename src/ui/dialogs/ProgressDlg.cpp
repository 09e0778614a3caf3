/*
 * Shows a running scan's current path and counts in a modeless dialog. Create must succeed first:
 * it makes the controls, shows the dialog and starts the timer. SetText only stores the path; each
 * timer tick runs UpdateData, which fetches the counts through a callback, shortens both texts to
 * their labels and writes them if they differ. Stopping runs through reject(), which notifies a
 * second callback and leaves the dialog open.
 */
#include "ProgressDlg.h"

#include "DialogTemplate.h"
#include "results/ScanResults.h"
#include "res/DialogResources.h"
#include "res/Resource.h"
#include "res/Resources.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

// CustomizeWindowHint switches off the default window decorations, so only the title and the close
// button named here are asked for.
CProgressDlg::CProgressDlg(QWidget* pParentWnd)
    : QDialog(pParentWnd, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint)
{
    setModal(false);
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CProgressDlg::OnRefreshTimer);
}

CProgressDlg::~CProgressDlg() = default;

// Returns false, with the dialog not shown and the timer not started, when the template is absent
// or one of the three controls is missing or of another type.
bool CProgressDlg::Create()
{
    const res::DialogTemplate* tmpl = res::Dialog(res::IDD_PROGRESS);
    if (!tmpl)
        return false;
    // The layout object is a temporary, but the widgets outlive it because they are children of
    // this dialog.
    const auto controls = CDialogTemplateLayout(*tmpl).Apply(*this);
    const auto control = [&controls](int id) {
        const auto it = controls.find(id);
        return it == controls.end() ? nullptr : it->second;
    };
    m_pText = qobject_cast<QLabel*>(control(res::IDC_PROGRESS_TEXT));
    m_pCounts = qobject_cast<QLabel*>(control(res::IDC_PROGRESS_COUNTS));
    m_pStop = qobject_cast<QPushButton*>(control(res::IDCANCEL));
    if (!m_pText || !m_pCounts || !m_pStop)
        return false;
    // Fills the labels before the first show, and replaces any text set before Create.
    OnInitDialog();
    show();                  // a dialog with a parent opens centred over it
    m_refreshTimer.start();  // the elapsed time moves on even when no folder ends
    return true;
}

void CProgressDlg::OnInitDialog()
{
    m_strText = QStringLiteral("starting...");
    UpdateData();
}

// Nothing is drawn here; of several calls between two ticks only the latest text is seen. The
// limit is kKeptTail + 6 because the short form is three bytes, three dots and the tail, so
// cutting never makes a text longer.
void CProgressDlg::SetText(const std::string& text)
{
    // Called for every folder: only the drive and the end are kept, so a deep path costs
    // what a short one does. The end starts on a character, not inside one.
    if (text.size() <= kKeptTail + 6) {
        m_strText = QString::fromStdString(text);
        return;
    }
    std::size_t start = text.size() - kKeptTail;
    // A byte of the form 10xxxxxx continues a UTF-8 character. If the cut falls on the second byte
    // of a two-byte character, start moves on by one and that character is dropped whole.
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        ++start;
    m_strText = QString::fromUtf8(text.data(), 3) + QStringLiteral("...") +
                QString::fromUtf8(text.data() + start, qsizetype(text.size() - start));
}

// Escape and the window's close button arrive here as well as the Stop button. QDialog::reject is
// deliberately not called, so the dialog stays up while the scan winds down; the flag is set
// before the callback, so a repeated request does not call it again.
void CProgressDlg::reject()
{
    if (m_bStopRequested)
        return;
    m_bStopRequested = true;
    if (m_pStop)
        m_pStop->setEnabled(false);
    if (m_fnStop)
        m_fnStop();
}

void CProgressDlg::OnRefreshTimer() { UpdateData(); }

void CProgressDlg::UpdateData()
{
    if (!m_pText || !m_pCounts)
        return;
    // The comparison below uses the shortened texts, so a change hidden by the ellipsis causes no
    // update either.
    const QString text = ElidePath(m_strText, m_pText->fontMetrics(), m_pText->width());
    const QString counts =
        m_fnCounts ? m_pCounts->fontMetrics().elidedText(CountsText(m_fnCounts(), m_nUnits),
                                                         Qt::ElideRight, m_pCounts->width())
                   : QString();
    // Only what has changed costs a repaint.
    if (text == m_pText->text() && counts == m_pCounts->text())
        return;
    m_pText->setText(text);
    m_pCounts->setText(counts);
    ++m_nRefreshes;
}

QString CProgressDlg::ShownText() const { return m_pText ? m_pText->text() : QString(); }

QString CProgressDlg::ShownCounts() const { return m_pCounts ? m_pCounts->text() : QString(); }

QString CProgressDlg::ElidePath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    // "M:\" and "\Last" stay; the folders between give way, from their end.
    const qsizetype first = path.indexOf(QLatin1Char('\\'));
    const qsizetype last = path.lastIndexOf(QLatin1Char('\\'));
    // Needs two separate backslashes. For "M:\a\b\c" they are at 2 and 6: the head is "M:\", the
    // tail "\c", and only "a\b" is shortened to the room left. If not even an ellipsis fits
    // between them, the whole text is cut in the middle instead.
    if (first >= 0 && last > first) {
        const QString head = path.left(first + 1);
        const QString tail = path.mid(last);
        const int room = width - metrics.horizontalAdvance(head + tail);
        const QString ellipsis(QChar(0x2026));
        if (room >= metrics.horizontalAdvance(ellipsis))
            return head +
                   metrics.elidedText(path.mid(first + 1, last - first - 1), Qt::ElideRight, room) +
                   tail;
    }
    // A last folder too long for the box: keep both ends of the whole text.
    return metrics.elidedText(path, Qt::ElideMiddle, width);
}

QString CProgressDlg::CountsText(const ScanCounts& counts, int nUnits)
{
    const auto number = [](std::uint64_t n) {
        return QString::fromStdString(FormatSize(double(n), 0));
    };
    // Whole seconds, rounded down. A count of 3725000 gives 3725 seconds and reads "1:02:05"; 65
    // seconds read "1:05", with the hours left out.
    const long long seconds = counts.elapsed.count() / 1000;
    const QString time =
        seconds >= 3600
            ? QStringLiteral("%1:%2:%3")
                  .arg(seconds / 3600)
                  .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                  .arg(seconds % 60, 2, 10, QLatin1Char('0'))
            : QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // One arg() call with all the strings replaces the markers in a single pass, so a percent sign
    // in an inserted text is not taken for a marker.
    return QStringLiteral("%1 %2, %3 %4, %5 in %6")
        .arg(number(counts.folders),
             counts.folders == 1 ? QStringLiteral("folder") : QStringLiteral("folders"),
             number(counts.files),
             counts.files == 1 ? QStringLiteral("file") : QStringLiteral("files"),
             QString::fromStdString(FormatSizeInWords(counts.bytes, nUnits)), time);
}
