#include "Navigation.h"

#include "document/TallymapDoc.h"
#include "views/TallymapView.h"
#include "views/ViewHost.h"

#include <QItemSelectionModel>

CNavigation::CNavigation(CTallymapView& tree, const CTallymapDoc& doc, CViewHost& host)
    : m_tree(tree), m_doc(doc), m_host(host)
{
    // After the tree's own handling of the change, which has started the scan by then.
    connect(m_tree.selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnCurrentChanged(current); });
}

QModelIndex CNavigation::FindItem(const platform::FolderLocation& location)
{
    QModelIndex index = m_tree.DriveIndex(location.letter);
    for (const std::string& name : location.names) {
        if (!index.isValid() || !m_tree.ExpandItem(index))
            return {};
        index = m_tree.FolderChild(index, name);
    }
    return index;
}

bool CNavigation::CanGoUp() const
{
    return !m_doc.IsScanning() && m_tree.Model().IsFolder(m_tree.currentIndex());
}

bool CNavigation::CanGoBack() const { return !m_doc.IsScanning() && m_nPosition > 0; }

bool CNavigation::CanGoForward() const
{
    return !m_doc.IsScanning() && m_nPosition >= 0 &&
           std::size_t(m_nPosition) + 1 < m_history.size();
}

void CNavigation::UpOneLevel()
{
    if (CanGoUp())
        Select(m_tree.currentIndex().parent());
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
    const QModelIndex item = FindItem(m_history[std::size_t(position)]);
    if (!item.isValid()) {
        // Gone since it was visited: it leaves the history, and the user is told.
        const std::string branch = m_history[std::size_t(position)].Text();
        m_history.erase(m_history.begin() + position);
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
    emit changed();
}

bool CNavigation::Select(const QModelIndex& item)
{
    // A collapsed ancestor would hide it: the selection shows where it is.
    const QPersistentModelIndex target(item);
    for (QModelIndex above = item.parent(); above.isValid(); above = above.parent())
        if (!m_tree.isExpanded(above))
            m_tree.expand(above);
    m_tree.scrollTo(target);
    m_tree.setCurrentIndex(target);
    return m_tree.currentIndex() == target;
}

void CNavigation::OnCurrentChanged(const QModelIndex& current)
{
    if (!m_bMoving) {
        const std::optional<platform::FolderLocation> location = m_tree.LocationOf(current);
        const bool same =
            m_nPosition >= 0 && location && m_history[std::size_t(m_nPosition)] == *location;
        if (location && !same) {
            // A new place: what lay ahead of the current one is dropped, as in a browser.
            m_history.resize(std::size_t(m_nPosition) + 1);
            m_history.push_back(*location);
            if (m_history.size() > kMaxHistory)
                m_history.erase(m_history.begin());
            m_nPosition = int(m_history.size()) - 1;
        }
    }
    emit changed();
}

void CNavigation::OpenLocation(const platform::FolderLocation& location,
                               const std::function<void()>& onNotListed)
{
    if (m_tree.HasRoots()) {
        Open(location, onNotListed);
        return;
    }
    connect(
        &m_tree, &CTallymapView::rootsBuilt, this,
        [this, location, onNotListed] { Open(location, onNotListed); }, Qt::SingleShotConnection);
}

void CNavigation::Open(const platform::FolderLocation& location,
                       const std::function<void()>& onNotListed)
{
    const QModelIndex item = FindItem(location);
    if (!item.isValid()) {
        if (onNotListed)
            onNotListed();
        return;
    }
    // Its own folders show too: a drive's at once (one without media has said so, and there
    // is nothing to scan then), a folder's, which may be many, when they have been read.
    if (m_tree.Model().IsDrive(item)) {
        if (!m_tree.ExpandItem(item))
            return;
    } else {
        m_tree.ExpandItemLater(item);
    }
    Select(item);
}
