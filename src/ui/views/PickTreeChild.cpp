// Picking a child of the branch from the pie or the size list.
#include "PickTreeChild.h"

#include "TallymapView.h"

#include "ViewHost.h"

#include "document/TallymapDoc.h"

#include <QCoreApplication>

void PickTreeChild(CViewHost& host, const CEntry* entry, int nMsg)
{
    // The pseudo-entries have no folder: the pick only opens the branch.
    const bool folder = entry && entry->IsFolder();
    host.PickTreeChild(folder ? std::optional<std::string>(entry->strFoundName) : std::nullopt,
                       folder ? entry->ordinal : 0, nMsg);  // the tree refuses while a scan runs
}

void CTallymapView::PickTreeChild(const std::optional<std::string>& foundName, int nMsg,
                                  std::uint32_t ordinal)
{
    if (m_doc.IsScanning())
        return;
    const QModelIndex selected = currentIndex();
    if (!selected.isValid())
        return;
    // Opening reads the row's folders if they were never read (or are still on their way).
    if ((!isExpanded(selected) || !m_pModel->IsListed(selected)) && !ExpandItem(selected))
        return;
    if (!foundName)
        return;
    // By the name as found, not the shown text: "FOO" and "Foo" are two folders that show
    // alike.
    const QModelIndex child = FolderChild(selected, *foundName, ordinal);
    if (child.isValid())
        QCoreApplication::postEvent(this, new CPickEvent(nMsg, child));
}
