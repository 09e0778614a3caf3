#pragma once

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
    // Asks the tree to select the folder child of its current item whose name as found is
    // strFoundName (nMsg: UM_PIEPICK or UM_GRIDPICK). An empty name only opens the item.
    virtual void PickTreeChild(const std::string& strFoundName, std::uint32_t ordinal,
                               int nMsg) = 0;
    virtual void SetStatusText(const std::string& text) = 0;  // status-bar pane 1
    virtual void SetWindowTitle(const std::string& title) = 0;
    virtual void MessageBox(const std::string& text) = 0;
    virtual void UpdateAllViews() = 0;

protected:
    ~CViewHost() = default;
};
