#pragma once

#include "document/TallymapDoc.h"
#include "remote/RemoteScan.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class CMainFrame;
class CScanController;

// Open Scan File and Open Remote Folder of the window: a scan file, several merged, or a
// folder of another machine as a drive of its own, shown through the scan controller; the
// next Open Scan File starts in the folder of the last one opened.
class CScanFileDrivesController : public QObject {
    Q_OBJECT
public:
    CScanFileDrivesController(CMainFrame& frame, CTallymapDoc& doc, CScanController& scans);

    // Opens a scan file as a drive of its own and selects it; a message when it cannot.
    void OpenScanFile(const std::string& path);
    // Several scan files merged into one drive, as OpenScanFile opens one.
    void OpenScanFiles(const std::vector<std::string>& paths);
    // Scans a folder of another machine over ssh as a drive of its own and selects it; a
    // message when it cannot.
    void OpenRemoteFolder(const platform::RemoteSource& source);

private:
    void Open(const std::function<CTallymapDoc::Showing()>& open);
    void OnDriveOpened(char letter);

    CTallymapDoc& m_doc;
    CScanController& m_scans;
    bool m_bOpening = false;  // this controller's open is being read
};
