#pragma once

#include "fs/BranchPath.h"

#include <optional>
#include <string>

class QPoint;

// What the views need of the window around them, and no more. The main frame implements
// it; a view never reaches the frame itself.
class CViewHost {
public:
    // The right-click menu at a point in screen coordinates; runs the chosen command.
    virtual void ShowContextMenu(int nFlags, const QPoint& ptScreen) = 0;
    // The same menu over entry nEntry of the results (-1: none under the pointer), with the
    // entry's own items when it is a folder.
    virtual void ShowEntryContextMenu(int nFlags, const QPoint& ptScreen, int nEntry) = 0;
    // The entry's own items for a folder below the branch shown (a piece of a ring), named
    // as the results show it (strName).
    virtual void ShowFolderContextMenu(const QPoint& ptScreen, const platform::BranchPath& folder,
                                       const std::string& strName) = 0;
    // Asks the tree to select the folder child of its current item whose name as found is
    // foundName (nMsg: UM_PIEPICK or UM_GRIDPICK). None only opens the item; an empty name
    // is a folder's too (a scan file may hold one).
    virtual void PickTreeChild(const std::optional<std::string>& foundName, std::uint32_t ordinal,
                               int nMsg) = 0;
    virtual void MessageBox(const std::string& text) = 0;
    // A drive without its medium could not be opened: the window says so and forgets the
    // drive's line in the status bar.
    virtual void DriveNotReady(const std::string& text) = 0;
    // nEntry for a right-click on the size list below its rows, where the list's own items
    // (Show Files) belong.
    static constexpr int kListBackground = -2;

protected:
    ~CViewHost() = default;
};
