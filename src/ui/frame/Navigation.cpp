/*
 * Turns moves through the folder tree into a history of places and replays them. Every move ends
 * in Select, which sets the tree's current item; the tree's change signal then comes back through
 * OnCurrentChanged, which records the new place unless GoTo has set m_bMoving. Places are stored
 * as a drive letter plus folder names and looked up again in the tree when needed, so no item
 * pointer is kept between calls.
 */
#include "Navigation.h"

#include "document/TallymapDoc.h"
#include "views/TallymapView.h"
#include "views/ViewHost.h"

#include <QItemSelectionModel>
#include <QTreeWidgetItem>

#include <algorithm>

namespace {

const CFolderItem* AsFolder(const QTreeWidgetItem* item)
{
    // The type is tested first because static_cast checks nothing at run time; a null item also
    // gives nullptr.
    return item && item->type() == CFolderItem::kType ? static_cast<const CFolderItem*>(item)
                                                      : nullptr;
}

}  // namespace

CNavigation::CNavigation(CTallymapView& tree, const CTallymapDoc& doc, CViewHost& host)
    : m_tree(tree), m_doc(doc), m_host(host)
{
    // After the tree's own handling of the change, which has started the scan by then.
    connect(
        m_tree.selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) { OnCurrentChanged(m_tree.itemFromIndex(current)); });
}

// Climbs from the item to its drive, gathering names innermost first and reversing them there: for
// drive C, "me" then "home" becomes home, me. Meeting a non-folder item, or running out of
// parents, before a drive gives no location.
std::optional<platform::FolderLocation> CNavigation::LocationOf(const QTreeWidgetItem* item)
{
    platform::FolderLocation location;
    for (; item; item = item->parent()) {
        const CFolderItem* folder = AsFolder(item);
        if (!folder)
            return std::nullopt;
        if (folder->m_info.bIsDrive) {
            location.letter = folder->m_strFoundName.empty() ? 0 : folder->m_strFoundName[0];
            std::reverse(location.names.begin(), location.names.end());
            return location;
        }
        location.names.push_back(folder->m_strFoundName);
    }
    return std::nullopt;
}

QTreeWidgetItem* CNavigation::FindItem(const platform::FolderLocation& location)
{
    QTreeWidgetItem* desktop = m_tree.Desktop();
    if (!desktop)
        return nullptr;
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < desktop->childCount() && !item; ++i) {
        const CFolderItem* drive = AsFolder(desktop->child(i));
        if (drive && drive->m_info.bIsDrive && !drive->m_strFoundName.empty() &&
            drive->m_strFoundName[0] == location.letter)
            item = desktop->child(i);
    }
    for (const std::string& name : location.names) {
        // A missing drive or an unmatched earlier name arrives here as null and ends the search;
        // an unmatched last name is returned as null below.
        if (!item || !m_tree.ExpandItem(item))
            return nullptr;
        item = m_tree.FolderChild(item, name);
    }
    return item;
}

bool CNavigation::CanGoUp() const
{
    const CFolderItem* folder = AsFolder(m_tree.currentItem());
    return !m_doc.IsScanning() && folder && !folder->m_info.bIsDrive && folder->parent();
}

bool CNavigation::CanGoBack() const { return !m_doc.IsScanning() && m_nPosition > 0; }

bool CNavigation::CanGoForward() const
{
    return !m_doc.IsScanning() && m_nPosition >= 0 &&
           std::size_t(m_nPosition) + 1 < m_history.size();
}

// Recorded as an ordinary visit, so going up drops the places that lay ahead.
void CNavigation::UpOneLevel()
{
    if (CanGoUp())
        Select(m_tree.currentItem()->parent());
}

void CNavigation::Back()
{
    if (CanGoBack())
        GoTo(m_nPosition - 1);
}

void CNavigation::Forward()
{
    if (CanGoForward())
        GoTo(m_nPosition + 1);
}

void CNavigation::GoTo(int position)
{
    QTreeWidgetItem* item = FindItem(m_history[std::size_t(position)]);
    if (!item) {
        // Gone since it was visited: it leaves the history, and the user is told.
        const std::string branch = m_history[std::size_t(position)].Text();
        m_history.erase(m_history.begin() + position);
        // At index 3 with index 2 gone, the current place slides down to 2; removing a later place
        // leaves the index right.
        if (position < m_nPosition)
            --m_nPosition;
        emit changed();
        m_host.MessageBox("Cannot find\n" + branch + "\n\nHit F5 to Refresh Tree");
        return;
    }
    m_bMoving = true;
    const bool moved = Select(item);
    m_bMoving = false;
    if (moved)
        m_nPosition = position;
    // The signal sent during Select still saw the old position; this one lets listeners see the
    // final one.
    emit changed();
}

bool CNavigation::Select(QTreeWidgetItem* item)
{
    // A collapsed ancestor would hide it: the selection shows where it is.
    for (QTreeWidgetItem* above = item->parent(); above; above = above->parent())
        if (!above->isExpanded())
            m_tree.expandItem(above);
    m_tree.scrollToItem(item);
    m_tree.setCurrentItem(item);
    // The tree may keep its old selection, so the caller learns whether the move took effect.
    return m_tree.currentItem() == item;
}

void CNavigation::OnCurrentChanged(QTreeWidgetItem* current)
{
    if (!m_bMoving) {
        const std::optional<platform::FolderLocation> location = LocationOf(current);
        const bool same =
            m_nPosition >= 0 && location && m_history[std::size_t(m_nPosition)] == *location;
        if (location && !same) {
            // A new place: what lay ahead of the current one is dropped, as in a browser.
            m_history.resize(std::size_t(m_nPosition + 1));
            // With five places and position 2, three are kept and this becomes the fourth, at
            // index 3.
            m_history.push_back(*location);
            if (m_history.size() > kMaxHistory)
                m_history.erase(m_history.begin());
            m_nPosition = int(m_history.size()) - 1;
        }
    }
    emit changed();
}

void CNavigation::OpenLocation(const platform::FolderLocation& location,
                               std::function<void()> onNotListed)
{
    if (m_tree.Desktop()) {
        Open(location, onNotListed);
        return;
    }
    // The lambda holds copies because it may run after this call has returned, and it runs once
    // only.
    connect(
        &m_tree, &CTallymapView::rootsBuilt, this,
        [this, location, onNotListed] { Open(location, onNotListed); }, Qt::SingleShotConnection);
}

void CNavigation::Open(const platform::FolderLocation& location,
                       const std::function<void()>& onNotListed)
{
    QTreeWidgetItem* item = FindItem(location);
    if (!item) {
        if (onNotListed)
            onNotListed();
        return;
    }
    // Its own folders show too. A drive without media has said so: nothing to scan then.
    if (m_tree.ExpandItem(item))
        Select(item);
}
