/*
 * Supports the window tests by driving the real program in the test's own process, with a
 * temporary folder tree standing in as a drive. Input goes in as simulated mouse and key events,
 * and results are read back through the tree's and the list's models. Because menus and message
 * boxes can block the test while open, their helpers arm a timer first and act when it fires
 * inside the blocking event loop. Work that finishes later is waited for by running the event loop
 * until a condition holds. SetUp only prepares the profile and the folders; StartApp has to run
 * before the accessors for the frame, document or tree are used.
 */
#include "GuiFixture.h"

#include "document/TallymapDoc.h"
#include "frame/FileManager.h"
#include "frame/MainFrame.h"
#include "settings/Profile.h"
#include "views/GridView.h"
#include "views/ResultsModel.h"
#include "views/TallymapView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusPendingCallWatcher>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QStyleOptionMenuItem>
#include <QTest>

#include <algorithm>

namespace gui {

bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

// Holding starts here, so construct this before the scan whose messages are to be kept back. Only
// a reference to the job is stored, so the document must outlive the hold.
ScanHold::ScanHold(CTallymapDoc& doc) : m_job(doc.Job()) { m_job.HoldForTest(true); }

ScanHold::~ScanHold() { Release(); }

int ScanHold::Held() const { return m_job.HeldForTest(); }

void ScanHold::Release()
{
    // The destructor calls Release too; the flag makes that second call do nothing after a test
    // has released early.
    if (!m_bActive)
        return;
    m_bActive = false;
    m_job.HoldForTest(false);
}

MessageBoxAnswerer::MessageBoxAnswerer()
{
    m_timer.setInterval(10);
    // A box run with exec() blocks the test's own code, but its nested event loop still fires this
    // timer, so the answer comes from inside the box.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                texts.push_back(box->text());
                // The pointer is null when no override cursor is set. An entry is pushed either
                // way, so cursors[i] belongs to texts[i].
                const QCursor* cursor = QApplication::overrideCursor();
                cursors.push_back(cursor ? std::optional(cursor->shape()) : std::nullopt);
                // Clicking Ok, rather than just accepting, makes the box report Ok as the button
                // pressed. A box without an Ok button is accepted instead.
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click()
                                             : box->accept();
            }
        }
    });
    m_timer.start();
}

PrivateBus::PrivateBus()
{
    // A session bus as dbus-daemon --session makes one, without the session's service
    // folders: a real file manager installed here never starts for the test's calls.
    const std::string config = m_dir / "bus.conf";
    fixture::WriteBytes(config,
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                        "Configuration 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/"
                        "busconfig.dtd\">\n"
                        "<busconfig><type>session</type><listen>unix:dir=" +
                            m_dir.path() +
                            "</listen><policy context=\"default\"><allow "
                            "send_destination=\"*\" eavesdrop=\"true\"/><allow "
                            "eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // With --nofork the daemon stays the child process that m_daemon controls, so the destructor
    // can stop it; --print-address writes the address to standard output, where it is read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + QString::fromStdString(config),
                    QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(10000))
        return;
    // A started process has not necessarily printed its address yet. The wait also ends if the
    // daemon exits, so a rejected configuration does not use up the ten seconds; the address then
    // stays empty.
    if (!QTest::qWaitFor(
            [this] { return m_daemon.canReadLine() || m_daemon.state() != QProcess::Running; },
            10000))
        return;
    m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : m_names)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // Asks politely first, kills after five seconds, then waits again so that the QProcess is
        // not destroyed with its child still running.
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::Connect(const QString& name)
{
    // Qt keeps connections by name for the whole process, and connecting again under a live name
    // returns the existing connection. Names must therefore differ among connections open at once.
    m_names << name;
    return QDBusConnection::connectToBus(m_address, name);
}

FileManagerStandIn::FileManagerStandIn(CCommands& commands, bool bAnswer) : m_commands(commands)
{
    // Each early return leaves m_bReady false, so a test should check Ready() before relying on
    // the calls.
    if (m_bus.Address().isEmpty())
        return;
    const QDBusConnection window = m_bus.Connect(QStringLiteral("window"));
    if (!window.isConnected())
        return;
    m_commands.FileManager().m_fnBus = [window] { return window; };
    if (bAnswer) {
        // A second connection keeps the two ends apart, so the window's call crosses the bus as it
        // would to another process.
        QDBusConnection own = m_bus.Connect(QStringLiteral("file-manager"));
        // The object is registered before the name, so a caller that sees the name owned already
        // finds the object there.
        if (!own.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                QDBusConnection::ExportAllSlots) ||
            !own.registerService(QStringLiteral("org.freedesktop.FileManager1")))
            return;
    }
    m_bReady = true;
}

FileManagerStandIn::~FileManagerStandIn()
{
    // The window's calls have their answers before the bus goes: one cut short would be
    // taken for no file manager at all.
    if (!QTest::qWaitFor(
            [this] {
                // A call still under way shows as a watcher that is a child of the file manager
                // object; none left means none pending.
                return m_commands.FileManager().findChildren<QDBusPendingCallWatcher*>().isEmpty();
            },
            10000))
        ADD_FAILURE() << "the window's call to the file manager had no answer";
    // m_bus is destroyed only after this body, so the hook is removed while its connection still
    // works. The commands object must outlive this one.
    m_commands.FileManager().m_fnBus = nullptr;
}

void FileManagerStandIn::ShowFolders(const QStringList& uris, const QString& startupId)
{
    calls.push_back({QStringLiteral("ShowFolders"), uris, startupId});
}

void FileManagerStandIn::ShowItems(const QStringList& uris, const QString& startupId)
{
    calls.push_back({QStringLiteral("ShowItems"), uris, startupId});
}

QString MenuItemText(const QAction* action)
{
    // QMenu's own account of what it paints for the item.
    class Peek : public QMenu {
    public:
        QString Text(const QAction* a) const
        {
            // initStyleOption is protected in QMenu, which is why a subclass is needed to call it.
            QStyleOptionMenuItem option;
            initStyleOption(&option, a);
            return option.text;
        }
    };
    return Peek().Text(action);
}

QStringList ChooseFromContextMenu(QWidget* target, QPoint point, const QString& choose)
{
    QStringList items;
    // Armed before the press, since a menu with its own event loop does not return control until
    // it closes. The list is filled by reference, so this relies on the menu closing before the
    // function returns.
    QTimer::singleShot(50, [&items, choose] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction* chosen = nullptr;
        // The loop goes on after a match so that the returned list is complete; with equal texts
        // the last one is chosen.
        for (QAction* a : menu->actions()) {
            items << MenuItemText(a);
            if (!choose.isEmpty() && MenuItemText(a) == choose)
                chosen = a;
        }
        if (chosen) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            // Also reached when no item matches choose: the menu closes with nothing chosen, and
            // the returned texts show what it offered.
            menu->close();
        }
    });
    QTest::mousePress(target, Qt::RightButton, {}, point);
    QTest::mouseRelease(target, Qt::RightButton, {}, point);
    return items;
}

void WindowTest::SetUp()
{
    // The files add up to 4,910 bytes, 4,500 of them under Alpha. The program is not started here,
    // so a test can still change the profile or the folders first.
    fixture::UseEmptyProfile();
    m_root = std::make_unique<fixture::TempDir>();
    const fixture::TempDir& r = *m_root;
    fixture::MakeDirs(r / "Alpha/Inner");
    fixture::MakeFile(r / "Alpha/Inner/deep.bin", 4000);
    fixture::MakeFile(r / "Alpha/a.bin", 500);
    fixture::MakeDirs(r / "BETA");
    fixture::MakeFile(r / "BETA/b.bin", 300);
    fixture::MakeDirs(r / "gamma");
    fixture::MakeFile(r / "gamma/g.bin", 100);
    fixture::MakeFile(r / "loose.txt", 10);
    fixture::PinDrive('M', r.path());
}

void WindowTest::TearDown()
{
    // A test may never have started the program, hence the null checks. A running scan is given
    // time to end before the program is destroyed, and m_root outlives both.
    if (m_app && m_app->Document() && m_app->Document()->IsScanning())
        WaitScanEnd();
    m_app.reset();
}

void WindowTest::StartApp()
{
    m_app = std::make_unique<CTallymapApp>();
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(WaitFor([this] { return Tree().HasRoots(); }));
}

CMainFrame& WindowTest::Frame() const { return *m_app->MainFrame(); }

CTallymapDoc& WindowTest::Doc() const { return *m_app->Document(); }

CTallymapView& WindowTest::Tree() const { return *Frame().Tree(); }

TreeItem WindowTest::DriveItem(char letter) const
{
    return Child(Tree().Desktop(), QString(QChar::fromLatin1(letter)) + QLatin1Char(':'));
}

TreeItem WindowTest::Child(const QModelIndex& parent, const QString& text) const
{
    // An invalid parent gives an invalid item, so a failed lookup passes through a chain of calls.
    if (!parent.isValid())
        return {};
    for (int i = 0; i < Rows(parent); ++i)
        if (Text(Row(parent, i)) == text)
            return Row(parent, i);
    return {};
}

QString WindowTest::Text(const QModelIndex& item) { return item.data(Qt::DisplayRole).toString(); }

QString WindowTest::ToolTip(const QModelIndex& item)
{
    return item.data(Qt::ToolTipRole).toString();
}

QIcon WindowTest::Icon(const QModelIndex& item)
{
    return item.data(Qt::DecorationRole).value<QIcon>();
}

int WindowTest::Rows(const QModelIndex& item) const
{
    // rowCount of an invalid index would count the model's top-level rows, so an invalid item is
    // answered with 0 here.
    return item.isValid() ? Tree().model()->rowCount(item) : 0;
}

TreeItem WindowTest::Row(const QModelIndex& parent, int row) const
{
    return Tree().model()->index(row, 0, parent);
}

QStringList WindowTest::ChildTexts(const QModelIndex& item) const
{
    QStringList texts;
    for (int i = 0; i < Rows(item); ++i)
        texts << Text(Row(item, i));
    return texts;
}

bool WindowTest::IsOpen(const QModelIndex& item) const { return Tree().isExpanded(item); }

bool WindowTest::HasArrow(const QModelIndex& item) const
{
    return Tree().model()->hasChildren(item);
}

bool WindowTest::IsListed(const QModelIndex& item) const { return Tree().Model().IsListed(item); }

TreeItem WindowTest::Current() const { return Tree().currentIndex(); }

void WindowTest::ClickItem(const QModelIndex& item)
{
    ASSERT_TRUE(item.isValid());
    // visualRect is in viewport coordinates, so the row is scrolled into view before its rectangle
    // is taken.
    Tree().scrollTo(item);
    const QRect rect = Tree().visualRect(item);
    QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, rect.center());
}

void WindowTest::ClickArrow(const QModelIndex& item)
{
    ASSERT_TRUE(item.isValid());
    Tree().scrollTo(item);
    const QRect rect = Tree().visualRect(item);
    // The arrow is drawn in the indentation just left of the row's rectangle: with left at 40 and
    // an indentation of 20, the click lands at x = 30.
    const QPoint arrow(rect.left() - Tree().indentation() / 2, rect.center().y());
    QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, arrow);
}

void WindowTest::OpenItem(const QModelIndex& item)
{
    // The persistent copy keeps following the row if reading its folders inserts or moves rows; a
    // plain index could go stale during the wait.
    const TreeItem row(item);
    ClickArrow(row);
    // A click on the arrow toggles, so the row must be closed beforehand: an open one would close
    // and the wait would time out. Expanding can precede the listing, hence both conditions.
    ASSERT_TRUE(WaitFor([this, row] { return IsOpen(row) && IsListed(row); }));
}

TreeItem WindowTest::OpenDown(const QStringList& texts)
{
    // For {"Alpha", "Inner"} this opens M:, finds Alpha, opens it and returns Inner unopened. An
    // empty list returns M: itself, also unopened.
    TreeItem item = DriveItem('M');
    for (const QString& text : texts) {
        OpenItem(item);
        item = Child(item, text);
        if (!item.isValid())
            ADD_FAILURE() << "no row " << text.toStdString();
    }
    return item;
}

QRect WindowTest::GridRowRect(int row) const
{
    const CGridView& grid = *Frame().Grid();
    const QAbstractItemModel& model = *grid.model();
    // The union of the two cells' rectangles also covers whatever columns lie between them.
    return grid.visualRect(model.index(row, CGridView::kColor))
        .united(grid.visualRect(model.index(row, CGridView::kSize)));
}

int WindowTest::GridRowOf(const std::string& name) const
{
    const CGridView& grid = *Frame().Grid();
    for (int i = 0; i < grid.RowCount(); ++i)
        if (grid.RowName(i) == name)
            return i;
    return -1;
}

void WindowTest::ShowResultsForTest(const CScanResults& results)
{
    Doc().SetResultsForTest(results);
    // The model takes the results from the document, so the document is set first; the views are
    // refreshed last, when both agree.
    Frame().ResultsModel().SetResults(Doc().SharedResults());
    Frame().UpdateAllViews();
}

bool WindowTest::WaitScanEnd()
{
    // Returns false if the scan is still running after 30 seconds.
    return WaitFor([this] { return !Doc().IsScanning(); }, 30000);
}

std::vector<std::string> WindowTest::SectionKeys(const std::string& section)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : platform::GetProfileSection(section))
        keys.push_back(key + "=" + value);
    // Sorted so that comparisons do not depend on the order in which the profile yields its keys.
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace gui
