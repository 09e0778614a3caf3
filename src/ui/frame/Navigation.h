#pragma once

#include "fs/FolderLocation.h"

#include <QModelIndex>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class CTallymapDoc;
class CTallymapView;
class CViewHost;

// Up One Level, Back and Forward, and opening a folder named by its place: each selects an
// row of the folder tree, which makes it the branch the ordinary way (refused while a
// scan runs). The history holds places, not rows, so it outlives a Refresh.
class CNavigation : public QObject {
    Q_OBJECT
public:
    CNavigation(CTallymapView& tree, const CTallymapDoc& doc, CViewHost& host);

    bool CanGoUp() const;
    bool CanGoBack() const;
    bool CanGoForward() const;
    // Selects the folder that holds the current branch.
    void UpOneLevel();
    // Selects the branch visited before (after) the current one.
    void Back();
    void Forward();

    // Selects the folder at location as soon as the tree has its roots, opening the items
    // on the way and the folder itself. onNotListed runs instead when the tree has no row
    // for it (a folder the tree does not list, or one that has gone).
    void OpenLocation(const platform::FolderLocation& location,
                      const std::function<void()>& onNotListed);

    // The branches visited, oldest first, and the index of the current one (-1 for none).
    const std::vector<platform::FolderLocation>& History() const { return m_history; }
    int Position() const { return m_nPosition; }

    // The row at location, with the rows above it opened; invalid when there is none.
    QModelIndex FindItem(const platform::FolderLocation& location);

    // Enough to go back a long way; the oldest places go first.
    static constexpr std::size_t kMaxHistory = 200;

signals:
    // The history or the current place has moved: the commands' enabling follows.
    void changed();

private:
    void OnCurrentChanged(const QModelIndex& current);
    void GoTo(int position);
    bool Select(const QModelIndex& item);
    void Open(const platform::FolderLocation& location, const std::function<void()>& onNotListed);

    CTallymapView& m_tree;
    const CTallymapDoc& m_doc;
    CViewHost& m_host;
    std::vector<platform::FolderLocation> m_history;
    int m_nPosition = -1;
    bool m_bMoving = false;  // Back or Forward is selecting: the history stays as it is
};
