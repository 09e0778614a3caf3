#pragma once

#include "document/Removal.h"
#include "document/TallymapDoc.h"
#include "fs/BranchPath.h"
#include "fs/Remove.h"

#include <QObject>

#include <functional>
#include <string>

class CMainFrame;
class CScanController;

// Move to Trash, Delete Permanently and Undo Move to Trash of the window: the question first,
// the walks off the window's thread under a progress box with Stop, then the figures without
// the entry, the tree without its item, what was freed in the status bar and what could not
// be removed in a message.
class CRemovalController : public QObject {
    Q_OBJECT
public:
    CRemovalController(CMainFrame& frame, CTallymapDoc& doc, CScanController& scans);

    // Move to Trash (bToTrash) or Delete Permanently of the folder or file of entry nEntry.
    void RemoveEntry(int nEntry, bool bToTrash);
    // The same for a file or folder at path inside the branch shown; true when it went.
    // strName is a copy: the results it may come from are replaced on the way.
    bool RemovePath(const platform::BranchPath& path, std::string strName, bool bToTrash);
    // The question asked first: the entry's name, where it is, its figures (RemovalFacts)
    // and, for the permanent one, the mounts it leaves alone and what it cannot read.
    static std::string RemovalQuestion(const std::string& strName, const std::string& strWhere,
                                       const std::string& strFacts,
                                       const platform::RemoveOutcome& measured, bool bToTrash);
    // "4,500 bytes in 2 files, 8,192 bytes on disk; frees 8,192 bytes on disk"
    std::string RemovalFacts(const platform::RemoveOutcome& measured, bool bDiskUsage,
                             bool bToTrash, bool bFolder) const;
    // Undo Move to Trash: the last trash action's entry back, and the figures as before it.
    void UndoTrash();
    bool CanUndoTrash() const { return m_removal.CanUndoTrash(); }

private:
    std::string SizeText(double dBytes) const;
    // Runs work on a removal job of its own under a progress box, which Stop or Esc ends;
    // returns when it has ended, the window painting meanwhile; false when it ran out of
    // memory.
    bool RunRemovalJob(const std::string& strWhat,
                       std::function<void(platform::RemoveControl&)> work);
    // The question before plan's removal, strIntro first; true for yes.
    bool AskRemoval(const CRemoval::Plan& plan, const std::string& strName,
                    const std::string& strIntro);
    // Pane 0 says what a removal freed; a message names what stayed.
    void ReportRemoval(const std::string& strName, const CRemoval::Outcome& removal);

    CMainFrame& m_frame;
    CTallymapDoc& m_doc;
    CScanController& m_scans;
    CRemoval m_removal;
};
