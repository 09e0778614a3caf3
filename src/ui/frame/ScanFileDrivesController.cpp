/*
 * Turns a request to open scan files or a remote folder into a read by the document's scan file
 * drives. Every request goes through Open(), which hands the outcome to the scan controller. The
 * document's signals then come back here: m_bOpening tells a drive that this controller asked for
 * from others, and the folder of a local scan file is stored for the next time.
 */
#include "ScanFileDrivesController.h"

#include "MainFrame.h"
#include "ScanController.h"

#include "document/ScanFileDrives.h"
#include "settings/ProfileKeys.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <utility>

CScanFileDrivesController::CScanFileDrivesController(CMainFrame& frame, CTallymapDoc& doc,
                                                     CScanController& scans)
    : QObject(&frame), m_doc(doc), m_scans(scans)
{
    connect(&m_doc.ScanFileDrives(), &CScanFileDrives::driveOpened, this,
            &CScanFileDrivesController::OnDriveOpened);
    // The drive, if any, is told before the read's end.
    connect(&m_doc, &CTallymapDoc::scanFinished, this, [this] { m_bOpening = false; });
}

void CScanFileDrivesController::OpenScanFile(const std::string& path) { OpenScanFiles({path}); }

void CScanFileDrivesController::OpenScanFiles(const std::vector<std::string>& paths)
{
    Open([&] { return m_doc.ScanFileDrives().OpenScanFiles(paths); });
}

void CScanFileDrivesController::OpenRemoteFolder(const platform::RemoteSource& source)
{
    Open([&] { return m_doc.ScanFileDrives().OpenRemoteFolder(source); });
}

void CScanFileDrivesController::Open(const std::function<CTallymapDoc::Showing()>& open)
{
    if (m_doc.IsScanning())
        return;
    const CTallymapDoc::Showing showing = open();
    // Up only when a read has begun; after any other outcome a later drive is not taken for this
    // one's.
    m_bOpening = showing.how == CTallymapDoc::Showing::How::Scanning;
    m_scans.ShowOpening(showing);
}

void CScanFileDrivesController::OnDriveOpened(char letter)
{
    // The exchange lowers the flag as it reads it, so one open stores a folder at most once.
    const CScanFileDrives::ScanFile* opened =
        std::exchange(m_bOpening, false) ? m_doc.ScanFileDrives().FindScanFile(letter) : nullptr;
    // The next Open Scan File starts in its folder.
    if (opened && opened->remote.empty())
        platform::keys::Write(
            platform::keys::kScanFolder,
            QFile::encodeName(QFileInfo(QFile::decodeName(QByteArray::fromStdString(opened->path)))
                                  .absolutePath())
                .toStdString());
}
