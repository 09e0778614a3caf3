#include "ResultsModel.h"

#include "res/QtConvert.h"

#include <algorithm>
#include <limits>

CResultsModel::CResultsModel(QObject* parent)
    : QAbstractTableModel(parent), m_pResults(std::make_shared<const CScanResults>())
{
}

void CResultsModel::SetResults(std::shared_ptr<const CScanResults> results)
{
    beginResetModel();
    m_pResults = results ? std::move(results) : std::make_shared<const CScanResults>();
    m_nSmallFirst = m_nSmallEnd = 0;  // until the pie has laid the new ones out
    Compare();
    endResetModel();
}

void CResultsModel::SetComparison(CompareFn compare)
{
    beginResetModel();
    m_fnCompare = std::move(compare);
    if (!m_fnCompare)
        m_bSortByChange = false;
    Compare();
    endResetModel();
}

void CResultsModel::SetSortByChange(bool bSort)
{
    if (bSort == m_bSortByChange || (bSort && !IsComparing()))
        return;
    // The same rows in another order: the selection stays with its entry.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> items;
    for (const QModelIndex& index : before)
        items.push_back(m_listRows.at(std::size_t(index.row())));
    m_bSortByChange = bSort;
    Compare();
    QModelIndexList after;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto it = std::find(m_listRows.begin(), m_listRows.end(), items[i]);
        after.push_back(index(int(it - m_listRows.begin()), before[qsizetype(i)].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CResultsModel::Compare()
{
    m_listRows.clear();
    m_level = CLevelComparison{};
    if (!m_fnCompare)
        return;
    m_level = m_fnCompare(*m_pResults);
    const int nEntries = int(m_pResults->EntryCount());
    m_level.listChanges.resize(std::size_t(nEntries));
    for (int i = 0; i < nEntries; ++i)
        m_listRows.push_back(i);
    for (std::size_t g = 0; g < m_level.listGone.size(); ++g)
        m_listRows.push_back(-1 - int(g));
    if (!m_bSortByChange)
        return;
    // Growth first; what has no change to tell goes last, in the list's order.
    const auto key = [this](int item) {
        if (item < 0)
            return -m_level.listGone[std::size_t(-1 - item)].dBytes;
        const CEntryChange& change = m_level.listChanges[std::size_t(item)];
        return change.bKnown ? change.dChange : -std::numeric_limits<double>::infinity();
    };
    std::stable_sort(m_listRows.begin(), m_listRows.end(),
                     [&key](int a, int b) { return key(a) > key(b); });
}

QString CResultsModel::ChangeInWords(int nEntry) const
{
    if (!IsComparing() || !Entry(nEntry))
        return QString();
    return FromBytes(::ChangeInWords(m_level.listChanges[std::size_t(nEntry)], m_display.nUnits));
}

int CResultsModel::EntryOfRow(int row) const
{
    if (!IsComparing())
        return m_pResults->Entry(row) ? row : -1;
    return row >= 0 && std::size_t(row) < m_listRows.size() ? std::max(m_listRows[row], -1) : -1;
}

int CResultsModel::RowOfEntry(int nEntry) const
{
    if (!IsComparing() || !m_pResults->Entry(nEntry))
        return m_pResults->Entry(nEntry) ? nEntry : -1;
    if (!m_bSortByChange)
        return nEntry;  // the entries come first, in their order
    const auto it = std::find(m_listRows.begin(), m_listRows.end(), nEntry);
    return it == m_listRows.end() ? -1 : int(it - m_listRows.begin());
}

const CGoneEntry* CResultsModel::GoneOfRow(int row) const
{
    if (row < 0 || std::size_t(row) >= m_listRows.size() || m_listRows[row] >= 0)
        return nullptr;
    return &m_level.listGone[std::size_t(-1 - m_listRows[row])];
}

QString CResultsModel::ChangeText(int row) const
{
    if (GoneOfRow(row))
        return QString::fromLatin1(kGoneText);
    const int nEntry = EntryOfRow(row);
    if (!IsComparing() || nEntry < 0)
        return QString();
    return FromBytes(::ChangeText(m_level.listChanges[std::size_t(nEntry)], m_display.nUnits));
}

void CResultsModel::SetDisplay(const Display& display)
{
    if (display == m_display)
        return;
    m_display = display;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

QColor CResultsModel::SwatchColor(int row) const
{
    const CEntry* entry = Entry(row);
    if (!entry)
        return {};
    if (std::size_t(row) >= m_nSmallFirst && std::size_t(row) < m_nSmallEnd)
        return ToQColor(kSmallAreaColor);
    if (IsBlackFreeEntry(*entry, m_display.bShowUnused, m_display.bShowUnusedBlack))
        return QColor(Qt::black);
    return ToQColor(entry->color);
}

void CResultsModel::SetSmallArea(std::size_t nFirst, std::size_t nEnd)
{
    if (nFirst >= nEnd)
        nFirst = nEnd = 0;
    if (nFirst == m_nSmallFirst && nEnd == m_nSmallEnd)
        return;
    // The swatches of the rows that came in or went out.
    const bool before = m_nSmallFirst < m_nSmallEnd;
    const std::size_t from = before && nFirst < nEnd ? std::min(nFirst, m_nSmallFirst)
                             : before                ? m_nSmallFirst
                                                     : nFirst;
    const std::size_t to = std::max(nEnd, m_nSmallEnd);
    m_nSmallFirst = nFirst;
    m_nSmallEnd = nEnd;
    const int last = std::min(int(to), int(m_pResults->EntryCount())) - 1;
    if (last < int(from))
        return;
    if (!IsComparing() || !m_bSortByChange) {
        emit dataChanged(index(int(from), kColor), index(last, kColor), {Qt::DecorationRole});
        return;
    }
    if (rowCount() > 0)  // sorted by change: the rows of these entries lie anywhere
        emit dataChanged(index(0, kColor), index(rowCount() - 1, kColor), {Qt::DecorationRole});
}

QString CResultsModel::FormatSize(double d) const
{
    return FromBytes(::FormatSize(d, m_display.nUnits));
}

QString CResultsModel::SizeInWords(double d) const
{
    return FromBytes(::FormatSizeInWords(d, m_display.nUnits));
}

QString CResultsModel::SizeText(int row) const
{
    if (const CGoneEntry* gone = GoneOfRow(row))
        return FormatSize(gone->dBytes);
    const CEntry* entry = Entry(EntryOfRow(row));
    if (!entry)
        return QString();
    // The figure stays first, so that it reads as a size like every other.
    if (entry->bUnreadable)
        return FormatSize(entry->dBytes) + QStringLiteral(" (%1)").arg(kUnreadableMark);
    return FormatSize(entry->dBytes);
}

int CResultsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return IsComparing() ? int(m_listRows.size()) : int(m_pResults->EntryCount());
}

int CResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : IsComparing() ? 4 : 3;
}

QVariant CResultsModel::data(const QModelIndex& index, int role) const
{
    const int row = index.isValid() ? index.row() : -1;
    const int nEntry = EntryOfRow(row);
    const CEntry* entry = Entry(nEntry);
    const CGoneEntry* gone = GoneOfRow(row);
    if (!entry && !gone)
        return {};
    const bool number = index.column() == kSize || index.column() == kChange;
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == kName)
            return FromBytes(entry ? entry->strName : gone->strName);
        if (index.column() == kSize)
            return SizeText(row);
        if (index.column() == kChange)
            return ChangeText(row);
        return {};
    case Qt::DecorationRole:
        return index.column() == kColor && entry ? QVariant(SwatchColor(nEntry)) : QVariant();
    case Qt::ForegroundRole:
        return gone ? QVariant(ToQColor(kGoneColor)) : QVariant();
    case Qt::TextAlignmentRole:
        return number ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::ToolTipRole:
        // The one entry of many files says how many.
        if (entry && entry->kind == EntryKind::OtherFiles)
            return FromBytes(std::to_string(entry->nFiles) +
                             (entry->nFiles == 1 ? " file" : " files"));
        return {};
    case kEntryRole:
        return nEntry;
    case kKindRole:
        return int(entry ? entry->kind : EntryKind::Folder);
    case kFoundNameRole: {
        const std::string& found = entry ? entry->strFoundName : gone->strFoundName;
        return QByteArray(found.data(), qsizetype(found.size()));
    }
    case kChangeRole:
        if (gone)
            return -gone->dBytes;
        if (IsComparing() && m_level.listChanges[std::size_t(nEntry)].bKnown)
            return m_level.listChanges[std::size_t(nEntry)].dChange;
        return {};
    default:
        return {};
    }
}

QVariant CResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return section == kName     ? QStringLiteral("Item")
               : section == kSize   ? QStringLiteral("Size")
               : section == kChange ? QStringLiteral("Change")
                                    : QString();
    // The swatches' column shows no title; a screen reader still names it.
    if (role == Qt::AccessibleTextRole && section == kColor)
        return QStringLiteral("Colour");
    if (role == Qt::TextAlignmentRole && (section == kSize || section == kChange))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}
