#pragma once

#include "results/ScanResults.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <memory>

// The results as the size list and the pie read them: one row per entry, largest first,
// with the swatch, the name and the size in three columns. The results are shared and never
// change; new ones (or none, while a scan runs) replace them whole.
class CResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kColor = 0, kName = 1, kSize = 2 };
    enum Role {
        kEntryRole = Qt::UserRole,  // the entry's index
        kKindRole,                  // its EntryKind, as an int
        kFoundNameRole,             // a folder's name as found, as bytes
    };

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

    const CScanResults& Results() const { return *m_pResults; }
    const Display& GetDisplay() const { return m_display; }
    const CEntry* Entry(int row) const { return m_pResults->Entry(row); }
    // The entry's swatch: its colour, or black for the free space when both options ask.
    QColor SwatchColor(int row) const;
    // The entry's size in the chosen unit.
    QString SizeText(int row) const;
    QString FormatSize(double d) const;
    // The same as sentences say it: "1,234 bytes", "1.2 KB".
    QString SizeInWords(double d) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const CScanResults> m_pResults;
    Display m_display;
};
