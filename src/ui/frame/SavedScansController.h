#pragma once

#include "document/TallymapDoc.h"

#include <QObject>

#include <string>

class CMainFrame;
class CScanController;

// Save Scan File of the window, and what the status bar says of the scan file a walk kept:
// saved from the last scan's own file when it wrote one, else by a walk with the progress box
// and Stop; the status bar says when it is saved, a message why not.
class CSavedScansController : public QObject {
    Q_OBJECT
public:
    CSavedScansController(CMainFrame& frame, CTallymapDoc& doc, CScanController& scans);

    void SaveScanFile(const std::string& path);

signals:
    // Save Scan File's own walk has ended, and what came of it is said.
    void scanFileSaved();

private:
    void OnScanFileSaved();
    void OnScanFileDone();
    void ReportSave();

    CMainFrame& m_frame;
    CTallymapDoc& m_doc;
    CScanController& m_scans;
};
