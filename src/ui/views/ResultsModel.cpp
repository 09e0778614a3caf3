#include "ResultsModel.h"

#include "res/QtConvert.h"

CResultsModel::CResultsModel(QObject* parent)
    : QAbstractTableModel(parent), m_pResults(std::make_shared<const CScanResults>())
{
}

void CResultsModel::SetResults(std::shared_ptr<const CScanResults> results)
{
    beginResetModel();
    m_pResults = results ? std::move(results) : std::make_shared<const CScanResults>();
    endResetModel();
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
    if (IsBlackFreeEntry(*entry, m_display.bShowUnused, m_display.bShowUnusedBlack))
        return QColor(Qt::black);
    return ToQColor(entry->color);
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
    const CEntry* entry = Entry(row);
    return entry ? FormatSize(entry->dBytes) : QString();
}

int CResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_pResults->EntryCount());
}

int CResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant CResultsModel::data(const QModelIndex& index, int role) const
{
    const CEntry* entry = index.isValid() ? Entry(index.row()) : nullptr;
    if (!entry)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == kName)
            return FromBytes(entry->strName);
        if (index.column() == kSize)
            return SizeText(index.row());
        return {};
    case Qt::DecorationRole:
        return index.column() == kColor ? QVariant(SwatchColor(index.row())) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == kSize ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                       : QVariant();
    case Qt::ToolTipRole:
        // The one entry of many files says how many.
        if (entry->kind == EntryKind::OtherFiles)
            return FromBytes(std::to_string(entry->nFiles) +
                             (entry->nFiles == 1 ? " file" : " files"));
        return {};
    case kEntryRole:
        return index.row();
    case kKindRole:
        return int(entry->kind);
    case kFoundNameRole:
        return QByteArray(entry->strFoundName.data(), qsizetype(entry->strFoundName.size()));
    default:
        return {};
    }
}

QVariant CResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return section == kName   ? QStringLiteral("Item")
               : section == kSize ? QStringLiteral("Size")
                                  : QString();
    if (role == Qt::TextAlignmentRole && section == kSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}
