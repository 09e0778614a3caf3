/*
 * Presents one set of scan results to Qt views as a table, optionally beside a comparison with an
 * earlier scan and with extra columns. An item number ties the parts together: zero or above it is
 * an entry, below zero a folder that is gone. Compare builds the row list of these numbers in
 * display order, and the lookups between rows and entries read it, as data does through them.
 * Without a row list, row and entry number are the same. Setters that change results, comparison
 * or columns reset the model, while a new sort order goes through Reorder, which keeps selections.
 */
#include "ResultsModel.h"

#include "res/QtConvert.h"

#include <QDateTime>

#include <algorithm>
#include <bit>
#include <limits>

CResultsModel::CResultsModel(QObject* parent)
    : QAbstractTableModel(parent), m_pResults(std::make_shared<const CScanResults>())
{
}

// Null results are replaced by an empty set, as in the constructor, so the other methods can
// dereference m_pResults without a test. The chosen sort order is kept and applied to the new
// results by Compare.
void CResultsModel::SetResults(std::shared_ptr<const CScanResults> results)
{
    beginResetModel();
    m_pResults = results ? std::move(results) : std::make_shared<const CScanResults>();
    m_nSmallFirst = m_nSmallEnd = 0;  // until the pie has laid the new ones out
    Compare();
    endResetModel();
}

// An empty function ends the comparison. Sorting by change must then go too, before Compare runs,
// as there would be no changes to sort by. The model is reset rather than reordered because rows
// for gone folders may come or go.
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
    // Sorting by change can be switched off at any time, but on only while comparing.
    if (bSort == m_bSortByChange || (bSort && !IsComparing()))
        return;
    Reorder([this, bSort] { m_bSortByChange = bSort; });
}

void CResultsModel::SetSortExtra(unsigned extra)
{
    if (extra == m_nSortExtra)
        return;
    Reorder([this, extra] { m_nSortExtra = extra; });
}

// Runs change, which sets the new sort order, between Qt's two layout signals, then points each
// persistent index at the new row of the same item. It suits only changes that leave the set of
// items as it was.
void CResultsModel::Reorder(const std::function<void()>& change)
{
    // The same rows in another order: the selection stays with its entry.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal above, because selection models and views create persistent indexes in
    // answer to it. Taken earlier, the list would miss them and the selection would stay on the
    // row, not the entry.
    const QModelIndexList before = persistentIndexList();
    // Each row's item: its entry, or -1 - g for gone folder g.
    const auto itemOf = [this](int row) {
        return HasRowList() ? m_listRows.at(std::size_t(row)) : row;
    };
    // Item numbers must be noted before change runs, since Compare rebuilds the list that
    // translates rows into them.
    std::vector<int> items;
    for (const QModelIndex& index : before)
        items.push_back(itemOf(index.row()));
    change();
    Compare();
    QModelIndexList after;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Without a row list the item number is itself the row. An item that is no longer found
        // ends with a negative row and so an invalid index, which tells Qt that the old index is
        // gone.
        int row = items[i];
        if (HasRowList()) {
            const auto it = std::find(m_listRows.begin(), m_listRows.end(), items[i]);
            row = it == m_listRows.end() ? -1 : int(it - m_listRows.begin());
        }
        after.push_back(row < 0 ? QModelIndex() : index(row, before[qsizetype(i)].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

namespace {

// A count with its thousands grouped, as sizes in bytes show.
QString GroupedCount(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    // Commas go in from the right, so the positions still to come are not shifted: 1234567 becomes
    // 1234,567 and then 1,234,567.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(std::size_t(at), 1, ',');
    return QString::fromLatin1(digits);
}

// The figure an extra column sorts by; lowest for what it does not know.
double ExtraKey(const CEntry& entry, unsigned extra)
{
    // Minus infinity sorts below every real figure, so an unknown count stays apart from a true
    // zero. ExtraText tests for the same value and shows a blank.
    constexpr double kUnknown = -std::numeric_limits<double>::infinity();
    switch (extra) {
    case CResultsModel::kItems:
        return entry.kind == EntryKind::File         ? 1.0
               : entry.kind == EntryKind::OtherFiles ? double(entry.nFiles)
               : entry.bBelowKnown                   ? double(entry.nFilesBelow)
                                                     : kUnknown;
    case CResultsModel::kFolders:
        return entry.IsFolder() && entry.bBelowKnown ? double(entry.nFoldersBelow) : kUnknown;
    case CResultsModel::kModified:
        // A file time of 0 counts as unknown, not as 1970. For other entries the newest time below
        // them is used, if it is known.
        if (entry.kind == EntryKind::File)
            return entry.nModified != 0 ? double(entry.nModified) : kUnknown;
        return entry.bBelowKnown && entry.nNewestBelow != CEntry::kNoModified
                   ? double(entry.nNewestBelow)
                   : kUnknown;
    case CResultsModel::kShare:
        // Bytes serve as the key instead of the percentage: all shares divide by the same branch
        // total, so the order is the same. Free space is no part of the branch and has no share.
        return entry.kind == EntryKind::FreeSpace ? kUnknown : entry.dBytes;
    case CResultsModel::kOther:
        return entry.dOtherBytes;
    default:
        return kUnknown;
    }
}

}  // namespace

void CResultsModel::SetExtraColumns(unsigned extras)
{
    // Bits that stand for no column are dropped, so that columnCount, which counts the set bits,
    // agrees with ExtraAt.
    extras &= kAllExtras;
    if (extras == m_nExtras)
        return;
    beginResetModel();
    m_nExtras = extras;
    if (!(m_nExtras & m_nSortExtra))
        m_nSortExtra = 0;  // a column not shown sorts nothing
    Compare();
    endResetModel();
}

// Extra columns follow the base columns in order of their bits, lowest first, with no gaps for
// hidden ones. Returns 0 for a base column or a section past the end.
unsigned CResultsModel::ExtraAt(int section) const
{
    int at = BaseColumns();
    for (unsigned bit = 1; bit <= kAllExtras; bit <<= 1)
        if (m_nExtras & bit) {
            if (at == section)
                return bit;
            ++at;
        }
    return 0;
}

int CResultsModel::SectionOf(unsigned extra) const
{
    if (!(m_nExtras & extra) || std::popcount(extra) != 1)
        return -1;
    // The inverse of ExtraAt: counts the shown extras with lower bits. With bits 1 and 4 set,
    // extra 4 gives 5 & 3 = 1, one lower column, so it lies at BaseColumns() + 1.
    return BaseColumns() + std::popcount(m_nExtras & (extra - 1));
}

QString CResultsModel::ExtraText(int row, unsigned extra) const
{
    const CEntry* entry = Entry(EntryOfRow(row));
    if (!entry || !(m_nExtras & extra))
        return QString();
    const double key = ExtraKey(*entry, extra);
    // This must come before the casts below, as minus infinity has no integer value to convert to.
    if (key == -std::numeric_limits<double>::infinity())
        return QString();
    switch (extra) {
    case kItems:
    case kFolders:
        return GroupedCount(std::uint64_t(key));
    case kModified:
        // Shown in local time, which is what fromSecsSinceEpoch gives by default.
        return QDateTime::fromSecsSinceEpoch(std::int64_t(key))
            .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case kShare:
        // 250 bytes of a branch of 1000 read as 25.0%. An empty branch shows a blank and avoids
        // dividing by zero.
        return Results().m_dBranchBytes > 0
                   ? QString::number(100.0 * entry->dBytes / Results().m_dBranchBytes, 'f', 1) +
                         QLatin1Char('%')
                   : QString();
    case kOther:
        return Results().m_bBothMeasures ? FormatSize(entry->dOtherBytes) : QString();
    default:
        return QString();
    }
}

// Rebuilds the comparison and the row list from the present results and sort settings. It sends no
// signals, so callers must wrap it in a model reset or a layout change.
void CResultsModel::Compare()
{
    m_listRows.clear();
    m_level = CLevelComparison{};
    const int nEntries = int(m_pResults->EntryCount());
    if (m_fnCompare) {
        m_level = m_fnCompare(*m_pResults);
        // One change per entry, whatever the function returned, so that an entry number can index
        // the list directly.
        m_level.listChanges.resize(std::size_t(nEntries));
    }
    if (!HasRowList())
        return;
    for (int i = 0; i < nEntries; ++i)
        m_listRows.push_back(i);
    // Gone folder 0 is stored as -1, folder 1 as -2 and so on, and -1 - item turns it back. The
    // offset keeps folder 0 distinct from entry 0.
    for (std::size_t g = 0; g < m_level.listGone.size(); ++g)
        m_listRows.push_back(-1 - int(g));
    if (!m_bSortByChange) {
        // Largest or newest first; what it does not know, and the gone folders, last.
        if (m_nSortExtra == 0)
            return;
        const auto key = [this](int item) {
            return item < 0 ? -std::numeric_limits<double>::infinity()
                            : ExtraKey(m_pResults->m_listEntries[std::size_t(item)], m_nSortExtra);
        };
        // A stable sort leaves equal keys in entry order, with the gone folders after the entries
        // of unknown figure, because they were appended last.
        std::stable_sort(m_listRows.begin(), m_listRows.end(),
                         [&key](int a, int b) { return key(a) > key(b); });
        return;
    }
    // Growth first; what has no change to tell goes last, in the list's order.
    const auto key = [this](int item) {
        // A gone folder counts as shrunk by its whole size. Changes of +500 and -200, a gone
        // folder of 300 bytes and an entry without a known change sort in just that order.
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

// Gives -1 for a row out of range and for a gone folder alike; GoneOfRow tells the two apart.
int CResultsModel::EntryOfRow(int row) const
{
    if (!HasRowList())
        return m_pResults->Entry(row) ? row : -1;
    return row >= 0 && std::size_t(row) < m_listRows.size() ? std::max(m_listRows[row], -1) : -1;
}

int CResultsModel::RowOfEntry(int nEntry) const
{
    if (!HasRowList() || !m_pResults->Entry(nEntry))
        return m_pResults->Entry(nEntry) ? nEntry : -1;
    // Only a sorted list needs the search below.
    if (!m_bSortByChange && m_nSortExtra == 0)
        return nEntry;  // the entries come first, in their order
    const auto it = std::find(m_listRows.begin(), m_listRows.end(), nEntry);
    return it == m_listRows.end() ? -1 : int(it - m_listRows.begin());
}

// Without a row list m_listRows is empty, so the range test alone yields null.
const CGoneEntry* CResultsModel::GoneOfRow(int row) const
{
    if (row < 0 || std::size_t(row) >= m_listRows.size() || m_listRows[row] >= 0)
        return nullptr;
    return &m_level.listGone[std::size_t(-1 - m_listRows[row])];
}

QString CResultsModel::ChangeText(int row) const
{
    // Tested first, because EntryOfRow gives -1 for a gone folder and the text would come out
    // blank.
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
    // Units and colours change how cells look, not which rows there are or their order, so
    // announcing changed data is enough. With no rows there would be no valid index to announce.
    m_display = display;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Takes an entry number, which is what data passes, not a row of a sorted table. The grey area's
// colour wins over black free space, and that over the entry's own colour.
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

// The range is in entry numbers, nEnd excluded. An empty range is stored as 0, 0, so that two
// empty ones compare equal and send no signal.
void CResultsModel::SetSmallArea(std::size_t nFirst, std::size_t nEnd)
{
    if (nFirst >= nEnd)
        nFirst = nEnd = 0;
    if (nFirst == m_nSmallFirst && nEnd == m_nSmallEnd)
        return;
    // The swatches of the rows that came in or went out.
    const bool before = m_nSmallFirst < m_nSmallEnd;
    // The span covers the old and the new range, leaving out an empty one, whose 0 would stretch
    // it to the first entry. Going from 5..9 to 7..9 repaints entries 5 to 8.
    const std::size_t from = before && nFirst < nEnd ? std::min(nFirst, m_nSmallFirst)
                             : before                ? m_nSmallFirst
                                                     : nFirst;
    const std::size_t to = std::max(nEnd, m_nSmallEnd);
    m_nSmallFirst = nFirst;
    m_nSmallEnd = nEnd;
    // The end is clamped to the entries there are, then made inclusive as dataChanged expects.
    const int last = std::min(int(to), int(m_pResults->EntryCount())) - 1;
    if (last < int(from))
        return;
    // While unsorted, entry numbers are also row numbers, so just the span is repainted.
    if (!HasRowList() || (!m_bSortByChange && m_nSortExtra == 0)) {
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
    return HasRowList() ? int(m_listRows.size()) : int(m_pResults->EntryCount());
}

int CResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : BaseColumns() + std::popcount(m_nExtras);
}

QVariant CResultsModel::data(const QModelIndex& index, int role) const
{
    // An invalid index becomes row -1, which is neither an entry nor a gone folder, and so ends at
    // the test below. Past that test, gone is set wherever entry is null.
    const int row = index.isValid() ? index.row() : -1;
    const int nEntry = EntryOfRow(row);
    const CEntry* entry = Entry(nEntry);
    const CGoneEntry* gone = GoneOfRow(row);
    if (!entry && !gone)
        return {};
    const unsigned extra = ExtraAt(index.column());
    const bool number = index.column() == kSize || index.column() == kChange || extra != 0;
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == kName)
            return FromBytes(entry ? entry->strName : gone->strName);
        if (index.column() == kSize)
            return SizeText(row);
        if (index.column() == kChange && IsComparing())
            return ChangeText(row);
        if (extra != 0)
            return ExtraText(row, extra);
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
        // A gone row has no entry to ask and reports itself as a folder.
        return int(entry ? entry->kind : EntryKind::Folder);
    case kFoundNameRole: {
        const std::string& found = entry ? entry->strFoundName : gone->strFoundName;
        // The name goes out as raw bytes, without the conversion to text that the display role
        // makes.
        return QByteArray(found.data(), qsizetype(found.size()));
    }
    case kChangeRole:
        // The same figure Compare sorts by. An unknown change gives an empty value instead of 0,
        // which would read as unchanged.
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
    const unsigned extra = ExtraAt(section);
    if (role == Qt::DisplayRole && extra != 0) {
        const bool disk = Results().m_bDiskUsage;
        return extra == kItems      ? QStringLiteral("Items")
               : extra == kFolders  ? QStringLiteral("Folders")
               : extra == kModified ? QStringLiteral("Last Modified")
               : extra == kShare    ? QStringLiteral("Share")
               : disk               ? QStringLiteral("Apparent Size")
                                    : QStringLiteral("On Disk");
    }
    if (role == Qt::DisplayRole)
        return section == kName                      ? QStringLiteral("Item")
               : section == kSize                    ? QStringLiteral("Size")
               : section == kChange && IsComparing() ? QStringLiteral("Change")
                                                     : QString();
    // The swatches' column shows no title; a screen reader still names it.
    if (role == Qt::AccessibleTextRole && section == kColor)
        return QStringLiteral("Colour");
    if (role == Qt::TextAlignmentRole && (section == kSize || section == kChange || extra != 0))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}
