#pragma once

#include "Fixture.h"
#include "TallymapApp.h"
#include "frame/Commands.h"
#include "frame/MainFrame.h"
#include "frame/PrintJob.h"
#include "frame/ScanController.h"
#include "views/ResultsModel.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class CMainFrame;
class CScanJob;
class CTallymapDoc;
class QAction;
class CTallymapView;
class QIcon;

namespace gui {

// A row of the folder tree as the tests hold it: it follows the row as rows come and go
// around it, and turns invalid when the row goes.
using TreeItem = QPersistentModelIndex;

// Runs the event loop until pred holds or the time is up.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000);

// Holds the scan job's progress and end undelivered (its test seam), so the worker waits for
// an acknowledgement that does not come and the scan stays open; Release hands them on in
// order.
class ScanHold {
public:
    explicit ScanHold(CTallymapDoc& doc);
    ~ScanHold();
    ScanHold(const ScanHold&) = delete;
    ScanHold& operator=(const ScanHold&) = delete;
    void Release();
    int Held() const;

private:
    CScanJob& m_job;
    bool m_bActive = true;
};

// Answers the next modal message boxes with OK and keeps their texts, and the cursor
// each showed under (the application's override cursor, or none).
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer();
    std::vector<QString> texts;
    std::vector<std::optional<Qt::CursorShape>> cursors;

private:
    QTimer m_timer;
};

// A D-Bus daemon of the test's own, with no services it could start: only what the test
// puts on it owns a name there.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    // Empty when the daemon could not start.
    const QString& Address() const { return m_address; }
    // A connection of its own to the bus, known by name; closed with the bus.
    QDBusConnection Connect(const QString& name);

private:
    fixture::TempDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// The desktop's file manager while it lives: the window's Open in File Manager asks a private
// bus on which this owns org.freedesktop.FileManager1 and keeps the calls; with bAnswer
// false nothing owns the name there, and the window has to find a folder handler instead.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FileManagerStandIn(CCommands& commands, bool bAnswer = true);
    ~FileManagerStandIn() override;
    // The bus runs and, when answering, the name is this one's.
    bool Ready() const { return m_bReady; }

    struct Call {
        QString method;
        QStringList uris;
        QString startupId;
    };
    std::vector<Call> calls;

public slots:
    void ShowFolders(const QStringList& uris, const QString& startupId);
    void ShowItems(const QStringList& uris, const QString& startupId);

private:
    CCommands& m_commands;
    PrivateBus m_bus;
    bool m_bReady = false;
};

// An item's text as a menu shows it: the label and, after a tab, the key Qt adds from the
// action's shortcut ("Move to Trash\tDel").
QString MenuItemText(const QAction* action);

// Opens the right-click menu at point of target and chooses the item of that text (as shown),
// or only reads the items when choose is empty; gives the items' texts.
QStringList ChooseFromContextMenu(QWidget* target, QPoint point, const QString& choose = {});

// Runs answer on the next modal dialog of type T once it shows, from the dialog's own
// event loop; answer ends the dialog. Only that one dialog is answered: runs is 1 once it
// has shown.
enum class Reply { Accept, Reject };
template <typename T>
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(T&)> answer) : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
            if (dlg && dlg->isVisible()) {
                m_timer.stop();
                ++runs;
                m_answer(*dlg);
            }
        });
        m_timer.start();
    }
    // Accepts or rejects the dialog as it is.
    explicit ModalAnswer(Reply reply = Reply::Accept)
        : ModalAnswer([reply](T& dlg) { reply == Reply::Accept ? dlg.accept() : dlg.reject(); })
    {
    }
    int runs = 0;

private:
    std::function<void(T&)> m_answer;
    QTimer m_timer;
};

// A fixture tree pinned to drive M: and the real window over it.
//   M:\Alpha\Inner\deep.bin (4000)   M:\Alpha\a.bin (500)
//   M:\BETA\b.bin (300)              M:\gamma\g.bin (100)
//   M:\.hidden\                      M:\loose.txt (10)
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program and waits for the tree's roots.
    void StartApp();
    CMainFrame& Frame() const;
    CTallymapDoc& Doc() const;
    CTallymapView& Tree() const;

    TreeItem DriveItem(char letter) const;
    TreeItem Child(const QModelIndex& parent, const QString& text) const;
    // What the tree's model says of a row.
    static QString Text(const QModelIndex& item);
    static QString ToolTip(const QModelIndex& item);
    static QIcon Icon(const QModelIndex& item);
    int Rows(const QModelIndex& item) const;
    TreeItem Row(const QModelIndex& parent, int row) const;
    QStringList ChildTexts(const QModelIndex& item) const;
    bool IsOpen(const QModelIndex& item) const;
    // The expand arrow shows: sub-folders read, or not read yet and likely.
    bool HasArrow(const QModelIndex& item) const;
    bool IsListed(const QModelIndex& item) const;
    TreeItem Current() const;
    // The user's ways in: a click on a row, a click on its expand arrow.
    void ClickItem(const QModelIndex& item);
    void ClickArrow(const QModelIndex& item);
    // Opens the row with a click on its arrow and waits until its folders are read.
    void OpenItem(const QModelIndex& item);
    // Opens drive M: and the rows of these texts below it but the last, which it gives.
    TreeItem OpenDown(const QStringList& texts);
    bool WaitScanEnd();
    // A row of the size list, all its columns, in the list's viewport; the row that shows
    // name (-1 for none).
    QRect GridRowRect(int row) const;
    int GridRowOf(const std::string& name) const;
    // Results no real drive gives (a fixed capacity, unread folders), shown as a scan's.
    void ShowResultsForTest(const CScanResults& results);
    // The same when a scan runs; a folder shown from the last scan's totals starts none.
    bool WaitAnyScanEnd() { return !Doc().IsScanning() || WaitScanEnd(); }

    // The profile's keys of a section as key=value lines.
    static std::vector<std::string> SectionKeys(const std::string& section);

    std::unique_ptr<fixture::TempDir> m_root;
    std::unique_ptr<CTallymapApp> m_app;
};

}  // namespace gui

// Readable QStrings and tree rows in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QModelIndex& i, std::ostream* os)
{
    if (i.isValid())
        *os << "row \"" << i.data().toString().toStdString() << '"';
    else
        *os << "no row";
}
inline void PrintTo(const QPersistentModelIndex& i, std::ostream* os)
{
    PrintTo(QModelIndex(i), os);
}
