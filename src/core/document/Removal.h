#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScanError.h"
#include "fs/BranchPath.h"
#include "fs/Remove.h"
#include "fs/ScanOptions.h"
#include "fs/Trash.h"
#include "kept/KeptTotals.h"
#include "kept/KeptUpdate.h"

struct CScanResults;
class CTallymapDoc;

// Move to Trash and Delete Permanently of a file or folder inside the branch the document
// shows, and the undoing of the last trash action. The removal first, then the document's
// kept totals and results made true without a walk. In four steps: PrepareRemoval opens the
// entry at the question (on the window's thread; it touches nothing), MeasureRemoval and
// PerformRemoval walk it (on any thread: they read nothing of the document), FinishRemoval
// puts what came of it into the figures.
class CRemoval {
public:
    explicit CRemoval(CTallymapDoc& doc);
    CRemoval(const CRemoval&) = delete;
    CRemoval& operator=(const CRemoval&) = delete;

    struct Plan {
        platform::RemovalTarget target;  // held from the question to the answer
        platform::ScanOptions measure;   // counted as the figures shown were counted
        bool bToTrash = false;
        platform::RemoveOutcome measured;  // at the question, from the disk
        platform::TrashPlaces places = platform::TrashPlaces::Here();
    };
    struct Outcome {
        ScanError error;  // set when refused: nothing was touched
        bool bToTrash = false;
        // The trash could not be used on the entry's file system: Delete Permanently may be.
        bool bNoTrashHere = false;
        platform::RemoveOutcome outcome;  // what went, what was freed, what could not go
        std::optional<platform::TrashedEntry> trashed;
    };
    // Why path may not be removed now (a scan runs, no results, a scan file's drive, not
    // inside the branch shown), or no error.
    ScanError RemovalRefusal(const platform::BranchPath& path) const;
    // The entry opened for the question, refused as RemovalRefusal says or when it cannot be
    // opened.
    ScanError PrepareRemoval(const platform::BranchPath& path, bool bToTrash, Plan& plan) const;
    // What the question names: the entry's figures now, both measures and what goes. A
    // measurement that fails or is stopped refuses the removal.
    static ScanError MeasureRemoval(Plan& plan, platform::RemoveControl* control = nullptr);
    static Outcome PerformRemoval(const Plan& plan, platform::RemoveControl* control = nullptr);
    // Afterwards the kept totals, the results and the drive's free space say what a new scan
    // would find; a trash action can be undone until the next one.
    void FinishRemoval(const Plan& plan, Outcome& removal);
    // All four at once, for callers without a question.
    Outcome RemoveEntry(const platform::BranchPath& path, bool bToTrash);

    // Undo Move to Trash: the entries of the last trash action back where they were, and the
    // figures as before it when nothing else changed them (bFiguresBack).
    bool CanUndoTrash() const { return m_undo.has_value(); }
    std::string UndoTrashName() const { return m_undo ? m_undo->path.Text() : std::string(); }
    struct Undone {
        ScanError error;  // set when refused: nothing was moved
        platform::BranchPath path;
        bool bFiguresBack = false;
    };
    Undone UndoTrash();

private:
    // What Move to Trash moved, now in the trash, in the kept totals when they hold it.
    void AddToTrashInKept(const platform::TrashedEntry& trashed,
                          const platform::RemoveOutcome& moved);
    // The kept totals' paths of a native path, when it lies inside them.
    std::optional<std::vector<std::string>> KeptComponents(const std::string& native) const;
    // The results shown and the kept totals without what removed took from path.
    void SubtractRemoved(const platform::BranchPath& path, const platform::RemoveOutcome& removed);

    CTallymapDoc& m_doc;
    platform::KeptTotals& m_kept;  // the document's, changed in place
    // What the last Move to Trash needs to be undone: the entry in the trash, and the figures
    // before it, good while the kept totals are those it changed.
    struct UndoTrashState {
        platform::TrashedEntry entry;
        platform::BranchPath path;
        platform::KeptSaved kept;
        std::uint64_t keptGeneration = 0;
        std::shared_ptr<const CScanResults> results;
    };
    std::optional<UndoTrashState> m_undo;
};
