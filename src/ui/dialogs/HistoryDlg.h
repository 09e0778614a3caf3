#pragma once

#include "document/ScanHistory.h"
#include "results/Compat.h"

#include <QDialog>

#include <functional>
#include <string>

class CHistoryChart;
class QCheckBox;
class QLabel;
class QPushButton;

// History...: the size of the branch (or of the folder above it that has remembered scans)
// over its remembered scans, with its largest sub-folders as lines of their own. The scans
// are read off the window thread; choosing two points offers to compare them.
class CHistoryDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSubFolders = 5;

    CHistoryDlg(std::string strBranch, const COLORREF (&palette)[22], bool bDiskUsage,
                std::function<QString(double)> format, QWidget* pParent = nullptr);

    CHistoryChart* Chart() const { return m_pChart; }
    QCheckBox* OtherMeasure() const { return m_pOther; }
    QPushButton* CompareButton() const { return m_pCompare; }
    bool Loaded() const { return m_bLoaded; }
    const ScanHistory& History() const { return m_history; }

signals:
    // The two scans chosen, older first.
    void compareChosen(const std::string& older, const std::string& newer);

private:
    void OnLoaded(ScanHistory history);
    void ShowSeries();

    std::string m_strBranch;
    COLORREF m_colors[22];
    bool m_bDiskUsage;
    bool m_bLoaded = false;
    ScanHistory m_history;
    CHistoryChart* m_pChart = nullptr;
    QLabel* m_pNote = nullptr;
    QCheckBox* m_pOther = nullptr;
    QPushButton* m_pCompare = nullptr;
};
