// Makes docs/settings-dialog.png, docs/results-dialog.png and docs/about-dialog.png: the
// three dialogs at the default font, as they open over the window.
//   xvfb-run -a -s "-screen 0 800x600x24" build/tests/ui/gui_dialog_shots docs
#include "Fixture.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/ResultsDlg.h"
#include "dialogs/SettingsDlg.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {

// Runs the dialog and saves what it shows once it is on screen; false on failure.
bool Shoot(CTemplateDialog& dlg, const QString& file)
{
    bool saved = false;
    QTimer::singleShot(300, &dlg, [&] {
        saved = dlg.grab().save(file);
        dlg.reject();
    });
    dlg.DoModal();
    if (saved)
        std::printf("%s\n", qPrintable(file));
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    fixture::UseEmptyProfile();
    QApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]) + '/';

    CSettingsDlg settings;
    settings.m_nUnits = 1;
    settings.m_bSound = true;
    settings.m_bShowUnused = true;

    CResultsDlg results;
    results.m_strBranchSizeLine = "Size of branch: 2,349,212,000 bytes";
    results.m_strFreeLine = "D: has 41,275,133,952 bytes free  (64%)";
    results.m_strUsedLine = "D: has 23,136,690,176 bytes in used sectors";
    results.m_strCapacityLine = "D: has 64,411,824,128 bytes total capacity";
    results.m_strBranchLine = "Branch: D:\\";

    CAboutDlg about;
    const bool ok = Shoot(settings, folder + "settings-dialog.png") &&
                    Shoot(results, folder + "results-dialog.png") &&
                    Shoot(about, folder + "about-dialog.png");
    return ok ? 0 : 1;
}
