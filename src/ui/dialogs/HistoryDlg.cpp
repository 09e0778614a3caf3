/*
 * Shows a folder's size over the remembered scans and offers two of them for comparison. The
 * constructor builds the widgets and starts the reading off the window thread; OnLoaded takes over
 * the result, and ShowSeries turns it into chart lines, again each time the measure is switched.
 * The chart's chosen indices are used directly on m_history.points, so ShowSeries must give each
 * series exactly one point per scan, in the same order.
 */
#include "HistoryDlg.h"

#include "HistoryChart.h"
#include "kept/RememberedScans.h"
#include "res/QtConvert.h"
#include "sys/OffThread.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

CHistoryDlg::CHistoryDlg(std::string strBranch, const COLORREF (&palette)[22], bool bDiskUsage,
                         std::function<QString(double)> format, QWidget* pParent)
    : QDialog(pParent), m_strBranch(std::move(strBranch)), m_bDiskUsage(bDiskUsage)
{
    // The palette is the caller's array, passed by reference; the copy is needed because
    // ShowSeries reads the colours long after the constructor.
    std::copy(std::begin(palette), std::end(palette), m_colors);
    setWindowTitle(QStringLiteral("History of ") + FromBytes(m_strBranch));
    auto* layout = new QVBoxLayout(this);
    m_pNote = new QLabel(QStringLiteral("Reading the remembered scans..."), this);
    // Folder names go into this text, and characters such as < in them must not be taken for
    // markup.
    m_pNote->setTextFormat(Qt::PlainText);
    m_pNote->setWordWrap(true);
    layout->addWidget(m_pNote);
    m_pChart = new CHistoryChart(std::move(format), this);
    layout->addWidget(m_pChart, 1);
    auto* row = new QHBoxLayout;
    m_pOther = new QCheckBox(bDiskUsage ? QStringLiteral("Show the bytes instead")
                                        : QStringLiteral("Show the space on disk instead"),
                             this);
    row->addWidget(m_pOther);
    row->addStretch(1);
    m_pCompare = new QPushButton(QStringLiteral("Compare the Two Chosen Scans"), this);
    m_pCompare->setEnabled(false);
    row->addWidget(m_pCompare);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pOther, &QCheckBox::toggled, this, &CHistoryDlg::ShowSeries);
    connect(m_pChart, &CHistoryChart::chosenChanged, this,
            [this] { m_pCompare->setEnabled(m_pChart->Chosen().size() == 2); });
    connect(m_pCompare, &QPushButton::clicked, this, [this] {
        const std::vector<int> chosen = m_pChart->Chosen();
        if (chosen.size() != 2)
            return;
        // Chosen returns rising indices, so the older scan comes first, as the signal promises, as
        // long as the history's points are oldest first.
        emit compareChosen(m_history.points[std::size_t(chosen[0])].scan.path,
                           m_history.points[std::size_t(chosen[1])].scan.path);
    });

    // Scans kept without a summary are read once here: off the window thread, the note
    // counting them as they are read.
    const QPointer<QLabel> note(m_pNote);
    // The reading gets copies of the folder and the branch and uses no member of the dialog; only
    // the last function, which takes the result, does.
    platform::RunOffThread(
        this,
        [folder = platform::RememberedScansFolder(), branch = m_strBranch, note] {
            return LoadScanHistory(folder, branch, [note](std::size_t done, std::size_t total) {
                // Labels may be touched only on the window thread, so the text is set by a call
                // queued to the application object. The QPointer is tested there, when the call
                // runs, because the dialog may be gone by then.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [note, done, total] {
                        if (note)
                            note->setText(QStringLiteral("Reading the remembered scans kept "
                                                         "without a summary: %1 of %2...")
                                              .arg(done + 1)
                                              .arg(total));
                    },
                    Qt::QueuedConnection);
                return true;
            });
        },
        [this](ScanHistory history) { OnLoaded(std::move(history)); });
}

void CHistoryDlg::OnLoaded(ScanHistory history)
{
    m_history = std::move(history);
    // Must be set before ShowSeries, which returns at once without it.
    m_bLoaded = true;
    ShowSeries();
}

void CHistoryDlg::ShowSeries()
{
    // The check box can be toggled while the scans are still being read; the progress note then
    // stays as it is.
    if (!m_bLoaded)
        return;
    // The box swaps the measure the dialog was opened with: opened with disk usage and checked,
    // true != true gives false, so bytes are shown.
    const bool disk = m_bDiskUsage != m_pOther->isChecked();
    const auto value = [disk](const platform::SummaryFolder& f) {
        return disk ? f.onDisk : f.bytes;
    };
    const std::string below = PathBelow(m_history, m_strBranch);
    QString note;
    if (m_history.points.empty())
        note = QStringLiteral("There are no remembered scans of ") + FromBytes(m_strBranch) +
               QStringLiteral(" or of a folder above it. \"Keep a scan file of every full scan\" "
                              "in Settings keeps them.");
    else if (!below.empty())
        note = QStringLiteral("From the remembered scans of ") + FromBytes(m_history.branch) +
               QLatin1Char('.');
    for (const std::string& problem : m_history.problems)
        note += (note.isEmpty() ? QString() : QStringLiteral("\n")) + FromBytes(problem);
    m_pNote->setText(note);
    m_pNote->setVisible(!note.isEmpty());

    // The folder itself, and its largest sub-folders by their latest size.
    CHistoryChart::Series own{FromBytes(m_strBranch), ToQColor(m_colors[0]), {}};
    std::map<std::string, CHistoryChart::Series> subs;
    std::map<std::string, std::uint64_t> latest;
    for (std::size_t i = 0; i < m_history.points.size(); ++i) {
        const HistoryPoint& point = m_history.points[i];
        // Every known series first gets an empty point for this scan, filled in below if the
        // folder is found. A scan without the folder thus leaves a gap and the indices stay
        // aligned.
        own.points.push_back({point.scan.scannedAt, std::nullopt});
        for (auto& [name, series] : subs)
            series.points.push_back({point.scan.scannedAt, std::nullopt});
        // Stays -1 if this scan lacks the folder, and the second loop then skips everything. Two
        // loops are needed because the depth must be known before the sub-folders can be told.
        int depth = -1;
        for (const platform::SummaryFolder& f : point.summary.folders)
            if (f.path == below) {
                own.points.back().value = value(f);
                depth = f.depth;
            }
        for (const platform::SummaryFolder& f : point.summary.folders) {
            // Only direct sub-folders pass. With "a" at depth 1, "a/b" at depth 2 is taken,
            // "a/b/c" is too deep, and "ab/c" fails on the slash.
            if (depth < 0 || f.depth != depth + 1 ||
                (!below.empty() && f.path.compare(0, below.size() + 1, below + "/") != 0))
                continue;
            const std::string name = below.empty() ? f.path : f.path.substr(below.size() + 1);
            auto [it, added] = subs.try_emplace(name);
            if (added) {
                it->second.name = FromBytes(name);
                // A sub-folder first met at index 3 gets four points, three of them empty. They
                // need their dates too: a time left at 0 would pull the chart's axis back to 1970.
                it->second.points.assign(i + 1, {});
                for (std::size_t j = 0; j <= i; ++j)
                    it->second.points[j].at = m_history.points[j].scan.scannedAt;
            }
            it->second.points.back().value = value(f);
            // Overwritten scan by scan, so the size from the last scan with this sub-folder
            // remains.
            latest[name] = value(f).value_or(0);
        }
    }
    std::vector<std::pair<std::uint64_t, std::string>> bySize;
    for (const auto& [name, size] : latest)
        if (subs[name].points.back().value)
            bySize.emplace_back(size, name);
    std::sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) {
        // Equal sizes go by name, so the order, and with it the colours, doesn't vary.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<CHistoryChart::Series> series{std::move(own)};
    for (std::size_t n = 0; n < bySize.size() && n < std::size_t(kSubFolders); ++n) {
        CHistoryChart::Series sub = std::move(subs[bySize[n].second]);
        // Colour 0 belongs to the folder itself, so the sub-folders start at 1; the remainder
        // keeps the index within the 22 colours.
        sub.color = ToQColor(m_colors[(n + 1) % 22]);
        series.push_back(std::move(sub));
    }
    // The folder's own series must be first, since the chart draws that one thicker and rings the
    // choice on it. Setting the series also empties the choice, which disables the compare button.
    m_pChart->SetSeries(std::move(series));
}
