/*
 * Builds a modal choice between listed earlier scans and some other file. The constructor fills
 * the list from its own copy of the rows and wires the buttons; the handlers record the result in
 * m_choice and m_strPath before closing. The caller reads those members afterwards, and cancelling
 * leaves m_choice at None.
 */
#include "CompareDlg.h"

#include "res/QtConvert.h"
#include "results/Comparison.h"
#include "results/ScanResults.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <ctime>

namespace {

// Two scans of one minute are told apart by their seconds, as their files' names are.
std::string ScanTime(std::int64_t nSeconds)
{
    char when[64] = "";
    const std::time_t t = std::time_t(nSeconds);
    std::tm local{};
    // If the time cannot be converted, the buffer keeps its initial empty string and the cell
    // stays blank.
    if (::localtime_r(&t, &local))
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return when;
}

}  // namespace

CCompareDlg::CCompareDlg(const std::vector<Row>& rows, int nUnits, QWidget* pParent)
    : QDialog(pParent), m_listRows(rows)
{
    setWindowTitle(QStringLiteral("Compare With"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Compare the branch shown with an earlier scan:"), this));
    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setHeaderLabels({QStringLiteral("Branch"), QStringLiteral("Scanned"),
                              QStringLiteral("Size"), QStringLiteral("Files")});
    for (int column : {2, 3})
        m_pList->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    // Items are added in the order of m_listRows and never sorted, because chooseRemembered uses
    // an item's position as the index into that vector. Sorting the view would pick the wrong
    // path.
    for (const Row& row : m_listRows) {
        auto* item = new QTreeWidgetItem(m_pList);
        item->setText(0, FromBytes(row.scan.branch));
        item->setText(1, FromBytes(ScanTime(row.scan.scannedAt)));
        // An unknown size or count leaves its cell blank, which keeps it distinct from a known 0.
        if (row.dBytes)
            item->setText(2, FromBytes(FormatSize(*row.dBytes, nUnits)));
        if (row.nFiles)
            item->setText(3, FromBytes(FormatSize(double(*row.nFiles), 0)));
        for (int column : {2, 3})
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    m_pList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Preselects the first row so that Compare works at once. Without rows there is no current
    // item, and chooseRemembered then does nothing.
    m_pList->setCurrentItem(m_pList->topLevelItem(0));
    layout->addWidget(m_pList);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* compare =
        buttons->addButton(QStringLiteral("Compare"), QDialogButtonBox::AcceptRole);
    // ActionRole makes the button box emit neither accepted nor rejected, so this button needs the
    // clicked connection below to close the dialog.
    QPushButton* other =
        buttons->addButton(QStringLiteral("Other File..."), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    compare->setDefault(true);
    layout->addWidget(buttons);
    const auto chooseRemembered = [this] {
        // No current item gives -1; the dialog then stays open with nothing chosen.
        const int row = m_pList->indexOfTopLevelItem(m_pList->currentItem());
        if (row < 0)
            return;
        m_choice = Choice::Remembered;
        m_strPath = m_listRows[std::size_t(row)].scan.path;
        accept();
    };
    connect(compare, &QPushButton::clicked, this, chooseRemembered);
    connect(m_pList, &QTreeWidget::itemActivated, this, chooseRemembered);
    connect(other, &QPushButton::clicked, this, [this] {
        // m_strPath stays empty on this way out, so the caller has to obtain the file itself.
        m_choice = Choice::OtherFile;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CCompareDlg::~CCompareDlg() = default;
