// The Settings, Show Results and Save Results commands of the folder tree.
#include "TallymapView.h"

#include "formats/ExportFile.h"
#include "dialogs/ResultsDlg.h"
#include "dialogs/SettingsDlg.h"
#include "document/TallymapDoc.h"
#include "frame/MainFrame.h"
#include "platform/Profile.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

void CTallymapView::DoSettings()
{
    CSettingsDlg dlg(&m_frame);
    dlg.m_bSound = m_doc.m_bSound;
    dlg.m_bShowUnused = m_doc.m_bShowUnused;
    dlg.m_bShowUnusedBlack = m_doc.m_bShowUnusedBlack;
    dlg.m_nUnits = m_doc.m_nUnits;
    const bool bWasShowUnused = m_doc.m_bShowUnused;
    if (dlg.DoModal() != res::IDOK)
        return;

    // Only the free-space entry of a drive root depends on an option; it needs a new scan.
    const bool bRescan =
        dlg.m_bShowUnused != bWasShowUnused && m_doc.m_bAtRoot && m_doc.m_bHaveResults;
    m_doc.m_nUnits = dlg.m_nUnits;
    m_doc.m_bSound = dlg.m_bSound;
    m_doc.m_bShowUnused = dlg.m_bShowUnused;
    m_doc.m_bShowUnusedBlack = dlg.m_bShowUnusedBlack;
    platform::WriteProfileInt("Option", "Num", m_doc.m_nUnits);
    platform::WriteProfileInt("Option", "Sound", m_doc.m_bSound);
    platform::WriteProfileInt("Option", "ShowUnused", m_doc.m_bShowUnused);
    platform::WriteProfileInt("Option", "ShowUnusedBlack", m_doc.m_bShowUnusedBlack);

    if (bRescan) {
        m_doc.SetBranch(m_doc.GetBranch().substr(0, 2));
        ReScanBranch();
        return;
    }
    // The report lines carry sizes: they follow the new unit at once, whether or not the
    // pie is drawn before the user shows or saves them.
    if (m_doc.m_bHaveResults)
        m_doc.BuildResults();
    m_doc.Host().UpdateAllViews();
}

void CTallymapView::ShowResults()
{
    CResultsDlg dlg(&m_frame);
    dlg.m_strBranchLine = m_doc.m_strResultBranch;
    dlg.m_strUsedLine = m_doc.m_strResultUsed;
    dlg.m_strFreeLine = m_doc.m_strResultFree;
    dlg.m_strBranchSizeLine = m_doc.m_strResultBranchSize;
    dlg.m_strCapacityLine = m_doc.m_strResultCapacity;
    dlg.DoModal();
}

void CTallymapView::ConfigureSaveDialog(QFileDialog& dlg, const QString& strDefault)
{
    dlg.setWindowTitle(QStringLiteral("Save As"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    // "*" and not "*.*": on this system a name needs no dot.
    dlg.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")});
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    dlg.selectFile(strDefault);
}

void CTallymapView::SaveResults()
{
    const QString strDefault =
        QFile::decodeName(platform::GetProfileString("Xport", "Name", "results.txt").c_str());
    QString chosen;
    if (m_fnSaveFileDialog) {
        chosen = m_fnSaveFileDialog(strDefault);
    } else {
        QFileDialog dlg(&m_frame);
        ConfigureSaveDialog(dlg, strDefault);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            chosen = dlg.selectedFiles().constFirst();
    }
    if (chosen.isEmpty())
        return;

    // Stored first, so a path that cannot be written is still offered next time.
    const std::string path = QFile::encodeName(chosen).toStdString();
    platform::WriteProfileString("Xport", "Name", path);
    std::string reason;
    if (!WriteExportFile(path, BuildExportText(m_doc), reason))
        m_doc.Host().MessageBox("The results could not be saved to " + path + ":\n" + reason);
}
