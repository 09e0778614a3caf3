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

CCompareDlg::CCompareDlg(const std::vector<platform::RememberedScan>& scans, QWidget* pParent)
    : QDialog(pParent), m_listScans(scans)
{
    setWindowTitle(QStringLiteral("Compare With"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Compare the branch shown with an earlier scan:"), this));
    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setHeaderLabels(
        {QStringLiteral("Branch"), QStringLiteral("Scanned"), QStringLiteral("Size")});
    m_pList->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    for (const platform::RememberedScan& scan : m_listScans) {
        auto* item = new QTreeWidgetItem(m_pList);
        item->setText(0, FromBytes(scan.branch));
        item->setText(1, FromBytes(ScanDate(scan.scannedAt)));
        item->setText(2, FromBytes(FormatSize(double(scan.fileBytes), kUnitsAutomatic)));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    m_pList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pList->setCurrentItem(m_pList->topLevelItem(0));
    layout->addWidget(m_pList);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* compare =
        buttons->addButton(QStringLiteral("Compare"), QDialogButtonBox::AcceptRole);
    QPushButton* other =
        buttons->addButton(QStringLiteral("Other File..."), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    compare->setDefault(true);
    layout->addWidget(buttons);
    const auto chooseRemembered = [this] {
        const int row = m_pList->indexOfTopLevelItem(m_pList->currentItem());
        if (row < 0)
            return;
        m_choice = Choice::Remembered;
        m_strPath = m_listScans[std::size_t(row)].path;
        accept();
    };
    connect(compare, &QPushButton::clicked, this, chooseRemembered);
    connect(m_pList, &QTreeWidget::itemActivated, this, chooseRemembered);
    connect(other, &QPushButton::clicked, this, [this] {
        m_choice = Choice::OtherFile;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CCompareDlg::~CCompareDlg() = default;
