#pragma once

#include <QObject>

#include <functional>
#include <string>

class QDBusConnection;

// Shows a folder (opened) or a file (selected in its folder) in the desktop's file manager.
// It asks org.freedesktop.FileManager1 on the session bus; only when none answers there
// (no owner of the name, or an error) does it open the folder with the desktop's folder
// handler, and never with this program, which may be that handler after an install.
class CFileManager : public QObject {
    Q_OBJECT
public:
    // fnMessage tells the user what could not be done.
    explicit CFileManager(std::function<void(const std::string&)> fnMessage);
    ~CFileManager() override;

    void ShowFolder(const std::string& native);
    void ShowFile(const std::string& native);

    // The bus asked; unset, the session bus. Tests put a private bus of their own here.
    std::function<QDBusConnection()> m_fnBus;

private:
    void Show(const std::string& native, bool bFile);
    // The folder opened by the desktop's folder handler, or by another one when that is ours.
    void OpenWithHandler(const std::string& folder);

    std::function<void(const std::string&)> m_fnMessage;
};
