#include "FileManager.h"

#include "fs/FolderHandler.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// The folder a path lies in; "/" for the root's own entries.
std::string Parent(const std::string& native)
{
    const std::size_t slash = native.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : native.substr(0, slash);
}

}  // namespace

CFileManager::CFileManager(std::function<void(const std::string&)> fnMessage)
    : m_fnMessage(std::move(fnMessage))
{
}

CFileManager::~CFileManager() = default;

void CFileManager::ShowFolder(const std::string& native) { Show(native, false); }

void CFileManager::ShowFile(const std::string& native) { Show(native, true); }

void CFileManager::Show(const std::string& native, bool bFile)
{
    if (native.empty())
        return;
    const std::string folder = bFile ? Parent(native) : native;
    const QDBusConnection bus = m_fnBus ? m_fnBus() : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenWithHandler(folder);
        return;
    }
    // A folder opens; a file shows selected in its folder. The URI is ASCII, the bytes of
    // the name percent-encoded, so that a name that is not UTF-8 reaches it as it is.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                       bFile ? QStringLiteral("ShowItems")
                                                             : QStringLiteral("ShowFolders"));
    call << QStringList(QString::fromLatin1(platform::FileUri(native))) << QString();
    // Asked without waiting: a file manager the bus starts for the call takes a moment.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, folder] {
        watcher->deleteLater();
        if (watcher->isError())
            OpenWithHandler(folder);
    });
}

void CFileManager::OpenWithHandler(const std::string& folder)
{
    const std::string ownId = QGuiApplication::desktopFileName().toStdString() + ".desktop";
    const std::optional<platform::DesktopEntry> handler =
        platform::ChooseFolderHandler(platform::DefaultFolderHandlerId(), ownId, "tallymap");
    if (!handler) {
        m_fnMessage("Cannot open\n" + folder +
                    "\nin a file manager: none answered, and no program but Tallymap is set "
                    "up to open folders.");
        return;
    }
    const std::optional<std::vector<std::string>> argv =
        platform::ExecCommandLine(*handler, folder);
    std::string reason = "its desktop entry cannot open a folder";
    if (!argv || !platform::StartDetached(*argv, reason))
        m_fnMessage("Cannot open\n" + folder + "\nwith " +
                    (handler->name.empty() ? handler->id : handler->name) + ": " + reason + ".");
}
