#pragma once

#include "results/Comparison.h"
#include "results/ScanResults.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The results as the size list and the pie read them: one row per entry, largest first,
// with the swatch, the name and the size in three columns. The results are shared and never
// change; new ones (or none, while a scan runs) replace them whole.
class CResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // kChange only while comparing.
    enum Column { kColor = 0, kName = 1, kSize = 2, kChange = 3 };
    enum Role {
        kEntryRole = Qt::UserRole,  // the entry's index; -1 for a gone folder's row
        kKindRole,                  // its EntryKind, as an int
        kFoundNameRole,             // a folder's name as found, as bytes
        kChangeRole,                // while comparing: now minus then in bytes, if known
    };

    // The columns that may follow size (and change), each a bit, shown in this order.
    enum Extra : unsigned {
        kItems = 1,     // the files below
        kFolders = 2,   // the folders below
        kModified = 4,  // the newest modification time of the files below
        kShare = 8,     // the share of the branch
        kOther = 16,    // the size by the other measure
    };
    static constexpr unsigned kAllExtras = 31;
    // The columns chosen; the size list shows them, the pie reads none.
    void SetExtraColumns(unsigned extras);
    unsigned ExtraColumns() const { return m_nExtras; }
    // The extra column at section, 0 for none.
    unsigned ExtraAt(int section) const;
    int SectionOf(unsigned extra) const;  // -1 when not shown
    QString ExtraText(int row, unsigned extra) const;
    // The rows by an extra column's figure, largest or newest first (0: the entries' order).
    // Sort by Change goes before it while comparing.
    void SetSortExtra(unsigned extra);
    unsigned SortExtra() const { return m_nSortExtra; }

    // How the entries show: the size unit and the free space's colour.
    struct Display {
        int nUnits = 0;
        bool bShowUnused = false;
        bool bShowUnusedBlack = false;
        bool operator==(const Display&) const = default;
    };

    explicit CResultsModel(QObject* parent = nullptr);

    // New results (nullptr: none); the views follow through the model's reset.
    void SetResults(std::shared_ptr<const CScanResults> results);
    // A new unit or free-space colour: the same rows, shown anew.
    void SetDisplay(const Display& display);

    // While comparing (compare set): a Change column, and after the entries a row for each
    // folder the earlier scan has and the results lack; compare gives that for each results
    // shown. Unset, the list is the three columns again.
    using CompareFn = std::function<CLevelComparison(const CScanResults&)>;
    void SetComparison(CompareFn compare);
    bool IsComparing() const { return bool(m_fnCompare); }
    const CLevelComparison& Level() const { return m_level; }
    // The rows by their change, largest growth first, while comparing; the pie keeps the
    // entries' order.
    void SetSortByChange(bool bSort);
    bool SortByChange() const { return m_bSortByChange; }

    // Rows and entries: the same but while comparing, when gone folders' rows follow the
    // entries or the rows are sorted by change.
    int EntryOfRow(int row) const;  // -1 for a gone folder's row or none
    int RowOfEntry(int nEntry) const;
    const CGoneEntry* GoneOfRow(int row) const;
    QString ChangeText(int row) const;
    // What entry nEntry changed, as a sentence says it; empty when not comparing or unknown.
    QString ChangeInWords(int nEntry) const;

    const CScanResults& Results() const { return *m_pResults; }
    const Display& GetDisplay() const { return m_display; }
    const CEntry* Entry(int row) const { return m_pResults->Entry(row); }
    // The entry's swatch: its colour, or black for the free space when both options ask; the
    // grey area's grey for an entry the pie shows in it.
    QColor SwatchColor(int row) const;
    // The entries [nFirst, nEnd) the pie shows as its grey area, not each as its own wedge.
    void SetSmallArea(std::size_t nFirst, std::size_t nEnd);
    static constexpr COLORREF kSmallAreaColor = RGB(220, 220, 220);
    // The size of the row's entry in the chosen unit, marked when it could not be read; a gone
    // folder's its size then.
    QString SizeText(int row) const;
    QString FormatSize(double d) const;
    // The same as sentences say it: "1,234 bytes", "1.2 KB".
    QString SizeInWords(double d) const;
    // The text of a gone folder's row: a grey of its own, none of the palette's.
    static constexpr COLORREF kGoneColor = RGB(150, 150, 150);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void Compare();
    // Rows in an order of their own: while comparing, or sorted by an extra column.
    bool HasRowList() const { return IsComparing() || m_nSortExtra != 0; }
    // The rows anew, the selection staying with its entry.
    void Reorder(const std::function<void()>& change);
    int BaseColumns() const { return IsComparing() ? 4 : 3; }

    std::shared_ptr<const CScanResults> m_pResults;
    Display m_display;
    CompareFn m_fnCompare;
    CLevelComparison m_level;
    bool m_bSortByChange = false;
    unsigned m_nExtras = 0;
    unsigned m_nSortExtra = 0;
    std::size_t m_nSmallFirst = 0;
    std::size_t m_nSmallEnd = 0;
    // While comparing or sorted: each row's entry, or -1 - g for gone folder g.
    std::vector<int> m_listRows;
};
