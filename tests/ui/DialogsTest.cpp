// The Settings, Results and About dialogs, and the Settings, Show Results and Save Results
// commands run from the real window.
#include "GuiFixture.h"

#include "dialogs/AboutDlg.h"
#include "dialogs/DialogTemplate.h"
#include "dialogs/ResultsDlg.h"
#include "dialogs/SettingsDlg.h"
#include "document/TallymapDoc.h"
#include "frame/MainFrame.h"
#include "res/DialogResources.h"
#include "res/Resource.h"
#include "settings/Profile.h"
#include "views/TallymapView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QSysInfo>
#include <QTest>
#include <QtMath>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

namespace gui {
namespace {

using fixture::ReadBytes;

// Looks a control up by its id and casts it to the expected widget class. EXPECT_NE is used
// because an ASSERT cannot appear in a function that returns a value, so after a wrong id or class
// the failure is recorded and null is returned. Callers that use the result directly rely on the
// id and the class matching.
template <typename W>
W* Item(const CTemplateDialog& dlg, int id)
{
    auto* w = qobject_cast<W*>(dlg.GetDlgItem(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// Sends a real press and release to the middle of the widget, so a disabled control ignores it
// just as it would ignore a user. On null the ASSERT fails the test and returns from this helper
// alone; the calling test goes on.
void Click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The visible state of the Settings dialog: the ticked unit, then 1013..1015 as ticked
// and enabled.
struct SettingsView {
    // -1 stands for no radio button ticked. Read leaves it so when none of the four is checked.
    int unit = -1;
    bool sound = false, unused = false, black = false, blackEnabled = false;
    // Compares all five members, so one EXPECT_EQ can check a whole dialog state, or a vector of
    // them, at once.
    bool operator==(const SettingsView&) const = default;
};

SettingsView Read(const CSettingsDlg& dlg)
{
    SettingsView v;
    // The order matters: the index in this array is the unit number that the dialog's m_nUnits
    // holds, 0 for bytes, 1 for kilobytes, 2 for megabytes and 3 for automatic.
    const int radios[] = {res::IDC_UNITS_BYTES, res::IDC_UNITS_KILOBYTES, res::IDC_UNITS_MEGABYTES,
                          res::IDC_UNITS_AUTOMATIC};
    for (int i = 0; i < 4; ++i)
        if (Item<QRadioButton>(dlg, radios[i])->isChecked())
            v.unit = i;
    v.sound = Item<QCheckBox>(dlg, res::IDC_SOUND)->isChecked();
    v.unused = Item<QCheckBox>(dlg, res::IDC_SHOW_UNUSED)->isChecked();
    v.black = Item<QCheckBox>(dlg, res::IDC_SHOW_UNUSED_BLACK)->isChecked();
    v.blackEnabled = Item<QCheckBox>(dlg, res::IDC_SHOW_UNUSED_BLACK)->isEnabled();
    return v;
}

// GoogleTest finds this operator by the argument's namespace and uses it to print both states when
// a comparison fails.
std::ostream& operator<<(std::ostream& os, const SettingsView& v)
{
    return os << "unit " << v.unit << " sound " << v.sound << " unused " << v.unused << " black "
              << v.black << " enabled " << v.blackEnabled;
}

TEST(SettingsDlgTest, OpensWithTheCallersValues)
{
    // Each row holds the four values the caller sets and the state the dialog must then show. The
    // last member of shown is whether the black box is enabled, and it follows the unused value,
    // not black. Unit -1 must leave all four radio buttons clear.
    const struct {
        int units;
        bool sound, unused, black;
        SettingsView shown;
    } cases[] = {
        {0, true, false, false, {0, true, false, false, false}},
        {1, false, true, false, {1, false, true, false, true}},
        {2, false, true, true, {2, false, true, true, true}},
        {2, false, false, true, {2, false, false, true, false}},  // ticked, but disabled
        {3, true, false, false, {3, true, false, false, false}},  // Automatic
        {-1, false, false, false, {-1, false, false, false, false}},
    };
    for (const auto& c : cases) {
        CSettingsDlg dlg;
        dlg.m_nUnits = c.units;
        dlg.m_bSound = c.sound;
        dlg.m_bShowUnused = c.unused;
        dlg.m_bShowUnusedBlack = c.black;
        SettingsView shown;
        // The answer has to exist before DoModal, which does not return until the dialog ends. The
        // callback reads the controls while the dialog is up and then presses OK to let DoModal
        // return.
        ModalAnswer<CSettingsDlg> answer([&](CSettingsDlg& d) {
            shown = Read(d);
            Click(Item<QPushButton>(d, res::IDOK));
        });
        EXPECT_EQ(dlg.DoModal(), res::IDOK);
        EXPECT_EQ(shown, c.shown) << "unit " << c.units;
        // OK with nothing changed gives the values back as they came.
        EXPECT_EQ(dlg.m_nUnits, c.units);
        EXPECT_EQ(dlg.m_bSound, c.sound);
        EXPECT_EQ(dlg.m_bShowUnused, c.unused);
        EXPECT_EQ(dlg.m_bShowUnusedBlack, c.black);
        // The member must point at the control built from the template, not at a second widget.
        EXPECT_EQ(dlg.m_btnShowUnusedBlack, dlg.GetDlgItem(res::IDC_SHOW_UNUSED_BLACK));
    }
}

TEST(SettingsDlgTest, ADialogRunWithoutValuesStaysWithoutAUnit)
{
    CSettingsDlg dlg;
    EXPECT_EQ(dlg.m_nUnits, -1);
    SettingsView shown;
    ModalAnswer<CSettingsDlg> answer([&](CSettingsDlg& d) {
        shown = Read(d);
        Click(Item<QPushButton>(d, res::IDOK));
    });
    EXPECT_EQ(dlg.DoModal(), res::IDOK);
    // A default SettingsView is unit -1 with everything clear and black disabled, which is what a
    // dialog without values must show.
    EXPECT_EQ(shown, SettingsView{});
    EXPECT_EQ(dlg.m_nUnits, -1);
    EXPECT_FALSE(dlg.m_bSound || dlg.m_bShowUnused || dlg.m_bShowUnusedBlack);
}

TEST(SettingsDlgTest, BlackIsOfferedOnlyWithTheFreeSpaceSliceAndKeepsItsTick)
{
    CSettingsDlg dlg;
    dlg.m_nUnits = 0;
    // One snapshot is taken at the start and one after each stage, so the whole sequence is
    // compared at once after the dialog has closed.
    std::vector<SettingsView> steps;
    ModalAnswer<CSettingsDlg> answer([&](CSettingsDlg& d) {
        steps.push_back(Read(d));
        Click(d.GetDlgItem(res::IDC_SHOW_UNUSED_BLACK));  // disabled: no effect
        steps.push_back(Read(d));
        Click(d.GetDlgItem(res::IDC_SHOW_UNUSED));
        steps.push_back(Read(d));
        // This click takes effect because the slice was ticked just before, which enabled the
        // black box. The same click did nothing two steps earlier.
        Click(d.GetDlgItem(res::IDC_SHOW_UNUSED_BLACK));
        Click(d.GetDlgItem(res::IDC_UNITS_MEGABYTES));
        Click(d.GetDlgItem(res::IDC_SOUND));
        steps.push_back(Read(d));
        // Unticking the slice disables black again. The last snapshot must be {2, true, false,
        // true, false}: black still ticked, but no longer enabled.
        Click(d.GetDlgItem(res::IDC_SHOW_UNUSED));
        steps.push_back(Read(d));
        Click(Item<QPushButton>(d, res::IDOK));
    });
    ASSERT_EQ(dlg.DoModal(), res::IDOK);
    const std::vector<SettingsView> expected = {
        {0, false, false, false, false}, {0, false, false, false, false},
        {0, false, true, false, true},   {2, true, true, true, true},
        {2, true, false, true, false},
    };
    EXPECT_EQ(steps, expected);
    // Cleared slice, ticked black: both go back to the caller as they are.
    EXPECT_EQ(dlg.m_nUnits, 2);
    EXPECT_TRUE(dlg.m_bSound);
    EXPECT_FALSE(dlg.m_bShowUnused);
    EXPECT_TRUE(dlg.m_bShowUnusedBlack);
}

TEST(SettingsDlgTest, TemplateLayoutAndTabOrder)
{
    CSettingsDlg dlg;
    // Builds the controls without running the dialog, so that geometry and texts can be checked
    // first. The same object is run with DoModal further down.
    ASSERT_TRUE(dlg.CreateControls());
    const res::DialogTemplate& tmpl = *res::Dialog(res::IDD_SETTINGS);
    // Converts template units to pixels. The expected rectangles below are written in template
    // units, so the checks do not depend on the font or on the pixel size it leads to.
    const CDialogTemplateLayout layout(tmpl);
    EXPECT_EQ(dlg.windowTitle(), "Settings");
    EXPECT_EQ(dlg.size(), layout.MapDialogRect(QRect(0, 0, 247, 192)).size());
    EXPECT_EQ(dlg.GetDlgItem(res::IDC_SHOW_UNUSED)->geometry(),
              layout.MapDialogRect(QRect(110, 20, 105, 10)));
    EXPECT_EQ(Item<QCheckBox>(dlg, res::IDC_SHOW_UNUSED_BLACK)->text(),
              "Show Free Space Slice as Black");
    QStringList groups;
    for (const QGroupBox* g : dlg.findChildren<QGroupBox*>())
        groups << g->title();
    // Sorted so that the comparison does not depend on the order in which the group boxes were
    // created.
    groups.sort();
    EXPECT_EQ(groups, QStringList({"Counting", "Free Space (when at root)", "Pie",
                                   "Show Sizes in:", "Sounds"}));
    // What is counted: below the groups that were there before.
    EXPECT_EQ(dlg.GetDlgItem(res::IDC_SKIP_DOT_FOLDERS)->geometry(),
              layout.MapDialogRect(QRect(15, 115, 220, 10)));
    EXPECT_EQ(Item<QCheckBox>(dlg, res::IDC_DISK_USAGE)->text(),
              "Count space used on disk (each hard-linked file once)");
    // OK and Cancel close the dialog at its foot, after the last group.
    int groupsEnd = 0;
    // Finds the lowest edge of the group boxes. Both buttons must start below it and end within
    // the dialog's height.
    for (const QGroupBox* g : dlg.findChildren<QGroupBox*>())
        groupsEnd = std::max(groupsEnd, g->geometry().bottom());
    for (const int button : {res::IDOK, res::IDCANCEL}) {
        EXPECT_GT(dlg.GetDlgItem(button)->y(), groupsEnd) << button;
        EXPECT_LE(dlg.GetDlgItem(button)->geometry().bottom(), dlg.height()) << button;
    }

    // Tab passes the radio buttons by and walks the rest in template order.
    for (const int radio : {res::IDC_UNITS_BYTES, res::IDC_UNITS_KILOBYTES,
                            res::IDC_UNITS_MEGABYTES, res::IDC_UNITS_AUTOMATIC})
        EXPECT_FALSE(dlg.GetDlgItem(radio)->focusPolicy() & Qt::TabFocus) << radio;
    dlg.m_bShowUnused = true;  // so that 1015 is enabled and takes its turn
    ModalAnswer<CSettingsDlg> answer([&](CSettingsDlg& d) {
        d.activateWindow();
        // Gives the walk a known start. Each pass of the loop then notes the text of the focused
        // control before pressing Tab.
        d.GetDlgItem(res::IDC_SOUND)->setFocus(Qt::TabFocusReason);
        QStringList order;
        // There are eight stops, from Enable Sounds to Cancel. The ninth entry must be Enable
        // Sounds again, which shows that Tab wraps round and that no other control takes a turn.
        for (int i = 0; i < 9; ++i) {
            const QWidget* focus = QApplication::focusWidget();
            order << (focus ? focus->property("text").toString() : "none");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(order, QStringList({"Enable Sounds", "Show Free Space Slice",
                                      "Show Free Space Slice as Black",
                                      "Keep a scan file of every full scan (to compare with later)",
                                      "Skip folders whose names begin with a dot",
                                      "Count space used on disk (each hard-linked file once)", "OK",
                                      "Cancel", "Enable Sounds"}));
        d.reject();
    });
    EXPECT_EQ(dlg.DoModal(), res::IDCANCEL);
    // Without this check the order comparison inside the callback could be skipped unnoticed,
    // since it does not run unless the dialog does.
    EXPECT_EQ(answer.runs, 1);
}

// The room a control's text needs: the text itself, plus the box or the button's margins.
QSize TextNeeds(const QWidget& w)
{
    const QFontMetrics fm(w.font());
    const QStyle& style = *w.style();
    // The rectangle is far larger than any label here, so the result is the size the text takes by
    // itself and not the size it was squeezed into.
    if (const auto* label = qobject_cast<const QLabel*>(&w))
        return fm.boundingRect(QRect(0, 0, 10000, 10000), int(label->alignment()), label->text())
            .size();
    // The cast is unchecked, so the caller must pass a label or a button.
    // ExpectLaidOutInProportion filters its widgets for this reason before calling.
    const QString text = static_cast<const QAbstractButton&>(w).text();
    QSize need(fm.horizontalAdvance(text), fm.height());
    // A check box or radio button draws its text beside an indicator, so the indicator and the gap
    // after it are added to the width. A push button has a margin on both sides instead, hence the
    // doubled value in the last branch.
    if (qobject_cast<const QCheckBox*>(&w))
        need.rwidth() += style.pixelMetric(QStyle::PM_IndicatorWidth) +
                         style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    else if (qobject_cast<const QRadioButton*>(&w))
        need.rwidth() += style.pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                         style.pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    else
        need.rwidth() += 2 * style.pixelMetric(QStyle::PM_ButtonMargin);
    return need;
}

// Each control's geometry as a share of the dialog's size, and its text's fit.
void ExpectLaidOutInProportion(const CTemplateDialog& dlg, const std::string& what)
{
    const res::DialogTemplate& tmpl = *dlg.Template();
    for (const res::DialogControl& c : tmpl.controls) {
        // Controls with a negative id cannot be looked up by id and are passed over here. If they
        // are labels or buttons, the second loop still checks that their text fits.
        const QWidget* w = c.id >= 0 ? dlg.GetDlgItem(c.id) : nullptr;
        if (!w)
            continue;
        // Pixels per template unit, taken from the dialog's actual size, so the check also holds
        // for a dialog that has grown. For example, a 247 unit wide template shown 494 pixels wide
        // gives 2, and a control at x = 15 must then lie at 30.
        const double sx = double(dlg.width()) / tmpl.size.width();
        const double sy = double(dlg.height()) / tmpl.size.height();
        // The tolerance of 1.5 pixels leaves room for rounding, both of the control's own
        // rectangle and of the dialog size from which the scale is derived.
        EXPECT_NEAR(w->x(), c.rect.x() * sx, 1.5) << what << " " << c.id;
        EXPECT_NEAR(w->y(), c.rect.y() * sy, 1.5) << what << " " << c.id;
        EXPECT_NEAR(w->width(), c.rect.width() * sx, 1.5) << what << " " << c.id;
    }
    for (const QWidget* w : dlg.findChildren<QWidget*>()) {
        if (!qobject_cast<const QLabel*>(w) && !qobject_cast<const QAbstractButton*>(w))
            continue;
        const QSize need = TextNeeds(*w);
        const std::string text = w->property("text").toString().toStdString();
        EXPECT_LE(need.width(), w->width()) << what << " " << text;
        EXPECT_LE(need.height(), w->height()) << what << " " << text;
        // A control may have room for its text and still stick out of the dialog, so its rectangle
        // must lie inside as well.
        EXPECT_TRUE(dlg.rect().contains(w->geometry())) << what << " " << text;
    }
}

// Every text fits its control at the desktop font, and at twice its size.
TEST(DialogTemplatesTest, DialogsTakeTheDesktopFontAndGrowWithIt)
{
    // The application font is shared by all tests in the process. It is kept here and put back at
    // the end, or later dialogs would be laid out at twice the size.
    const QFont desktop = QApplication::font();
    std::map<int, QSize> sizes;
    // The order matters: the pass at 1.0 stores each dialog's size, and the pass at 2.0 compares
    // against it.
    for (const double factor : {1.0, 2.0}) {
        QFont font = desktop;
        font.setPointSizeF(desktop.pointSizeF() * factor);
        // Set before the dialog is constructed, since the test is about a dialog picking up the
        // font in force when it is built.
        QApplication::setFont(font);
        for (const int id : {res::IDD_ABOUTBOX, res::IDD_SETTINGS, res::IDD_RESULTS}) {
            CTemplateDialog dlg(id, nullptr);
            ASSERT_TRUE(dlg.CreateControls()) << id;
            const std::string what = std::to_string(id) + " at " + std::to_string(factor);
            EXPECT_EQ(dlg.font().pointSizeF(), font.pointSizeF()) << what;
            ExpectLaidOutInProportion(dlg, what);
            if (factor == 1.0)
                sizes[id] = dlg.size();
            else
                EXPECT_GE(dlg.width(), sizes[id].width() * 1.8) << what;
        }
    }
    QApplication::setFont(desktop);
}

TEST(ResultsDlgTest, GrowsToFitALongNote)
{
    CResultsDlg dlg;
    dlg.m_strBranchLine = "Branch: M:\\";
    dlg.m_strNoteLine = "Scan stopped: the figures are incomplete.  22 folders could not be read.";
    ASSERT_TRUE(dlg.CreateControls());
    // The size as the template gives it, before the dialog is run. The growth is expected by the
    // time the dialog is on the screen, so the callback and the last check look at the widths
    // after that.
    const QSize plain = dlg.size();
    // A dialog cannot be expected to grow past the screen. With less than twice the plain width
    // available the test is skipped, not failed.
    if (QGuiApplication::primaryScreen()->availableGeometry().width() < 2 * plain.width())
        GTEST_SKIP() << "no room on this screen to grow";
    int noteWidth = 0, need = 0;
    bool inProportion = false;
    ModalAnswer<CResultsDlg> answer([&](CResultsDlg& d) {
        const QLabel* note = Item<QLabel>(d, res::IDC_NOTE_LINE);
        noteWidth = note->width();
        need = note->fontMetrics().horizontalAdvance(note->text());
        ExpectLaidOutInProportion(d, "results");
        // Shows that the callback ran to this point. It does not say that the proportions held;
        // the helper reports failures of that kind itself.
        inProportion = true;
        d.accept();
    });
    dlg.DoModal();
    ASSERT_TRUE(inProportion);
    EXPECT_GE(noteWidth, need);
    EXPECT_GT(dlg.width(), plain.width());
}

TEST(SettingsDlgTest, CancelEscAndTheCloseBoxEndWithCancel)
{
    // The three ways are the Cancel button, the Esc key and closing the window. Each is tried on a
    // fresh dialog, after two controls have been changed.
    const std::function<void(CSettingsDlg&)> ways[] = {
        [](CSettingsDlg& d) { Click(Item<QPushButton>(d, res::IDCANCEL)); },
        [](CSettingsDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](CSettingsDlg& d) { d.close(); },
    };
    for (const auto& way : ways) {
        CSettingsDlg dlg;
        dlg.m_nUnits = 0;
        ModalAnswer<CSettingsDlg> answer([&](CSettingsDlg& d) {
            Click(d.GetDlgItem(res::IDC_UNITS_KILOBYTES));
            Click(d.GetDlgItem(res::IDC_SHOW_UNUSED));  // the click handler reads the controls
            way(d);
        });
        EXPECT_EQ(dlg.DoModal(), res::IDCANCEL);
        EXPECT_EQ(answer.runs, 1);
    }
}

TEST(ResultsDlgTest, ShowsTheFiveLinesFromTheTopInItsOrder)
{
    CResultsDlg dlg;
    dlg.m_strBranchLine = "Branch: M:\\";
    dlg.m_strUsedLine = "M: has 9 bytes in used sectors";
    dlg.m_strFreeLine = "";  // an empty line stays blank, the others keep their places
    dlg.m_strBranchSizeLine = "Size of branch: 4 bytes";
    // The 300 extra characters make this line far wider than the dialog, so the test can see what
    // happens to a text that does not fit.
    dlg.m_strCapacityLine = "M: has 10 bytes total capacity " + std::string(300, 'x');
    QStringList lines;
    QString title;
    bool clipped = false;
    ModalAnswer<CResultsDlg> answer([&](CResultsDlg& d) {
        title = d.windowTitle();
        std::vector<const QLabel*> labels;
        for (const int id : {res::IDC_BRANCH_LINE, res::IDC_USED_LINE, res::IDC_FREE_LINE,
                             res::IDC_BRANCH_SIZE_LINE, res::IDC_CAPACITY_LINE})
            labels.push_back(Item<QLabel>(d, id));
        // Sorting by vertical position gives the order a reader sees, whatever the order of the
        // ids in the list above.
        std::sort(labels.begin(), labels.end(),
                  [](const QLabel* a, const QLabel* b) { return a->y() < b->y(); });
        for (const QLabel* l : labels)
            lines << l->text();
        const QLabel* longest = Item<QLabel>(d, res::IDC_CAPACITY_LINE);
        // Three things together: the label does not wrap, it is narrower than its text asks for,
        // and it ends above the last row. The long text is then cut off at the edge and does not
        // push into the Branch line.
        clipped = !longest->wordWrap() && longest->width() < longest->sizeHint().width() &&
                  longest->geometry().bottom() < labels.back()->y();
        // Return must act as OK although no button was clicked. The result of DoModal below
        // confirms it.
        QTest::keyClick(&d, Qt::Key_Return);
    });
    EXPECT_EQ(dlg.DoModal(), res::IDOK);
    EXPECT_EQ(title, "Results");
    EXPECT_EQ(lines, QStringList({"Size of branch: 4 bytes", "", "M: has 9 bytes in used sectors",
                                  QString::fromStdString(dlg.m_strCapacityLine), "Branch: M:\\"}));
    EXPECT_TRUE(clipped) << "a long line keeps to its own row";
    EXPECT_EQ(dlg.m_strFreeLine, "");
}

TEST(AboutDlgTest, ShowsItsTextsAndOkCloses)
{
    QWidget owner;
    // A known place and size for the owner, so that the last check can tell whether the dialog was
    // centred over it.
    owner.setGeometry(100, 80, 900, 700);
    owner.show();
    CAboutDlg dlg(&owner);
    QStringList texts;
    QPoint centre;
    bool hasIcon = false;
    ModalAnswer<CAboutDlg> answer([&](CAboutDlg& d) {
        for (const QLabel* l : d.findChildren<QLabel*>()) {
            if (!l->text().isEmpty())
                texts << l->text();
            // Labels without text are looked at too, since the icon sits in a label of its own or
            // beside a text. One label with a pixmap is enough.
            hasIcon = hasIcon || !l->pixmap().isNull();
        }
        for (const QGroupBox* g : d.findChildren<QGroupBox*>())
            texts << g->title();
        // Read while the dialog is still open and placed, because the click on the next line ends
        // it.
        centre = d.frameGeometry().center();
        Click(Item<QPushButton>(d, res::IDOK));
    });
    EXPECT_EQ(dlg.DoModal(), res::IDOK);
    EXPECT_EQ(dlg.windowTitle(), "About Tallymap");
    for (const char* text :
         {"What Tallymap Does", "Profiles hard drive usage", "Legal", "Tallymap Version 3.1"})
        EXPECT_TRUE(texts.contains(text)) << text;
    // The build line says what this build is: its pointer width and its processor.
    const QStringList build = texts.filter(QRegularExpression("^\\d+-bit on \\S"));
    // Exactly one text may match. The ASSERT also protects build[0] below, which would be out of
    // range for an empty list.
    ASSERT_EQ(build.size(), 1) << texts.join(" | ").toStdString();
    // With pointers of 8 bytes and 8 bits to a byte this gives 64, so the line must begin with
    // "64-bit on ".
    EXPECT_TRUE(build[0].startsWith(QString::number(sizeof(void*) * CHAR_BIT) + "-bit on "));
    // The processor's name is compared in full on this one platform. Elsewhere the pattern above
    // just asks for some name after "on".
    if (QSysInfo::buildAbi() == "x86_64-little_endian-lp64") {
        EXPECT_EQ(build[0], "64-bit on x86-64");
    }
    EXPECT_TRUE(texts.join(' ').contains("MIT licence"));
    EXPECT_TRUE(hasIcon);
    // The sum of the horizontal and vertical distance between the two centres. A few pixels are
    // allowed for rounding and window frames.
    EXPECT_LE((centre - owner.frameGeometry().center()).manhattanLength(), 4);
}

// The window icon comes from the installed SVG: a pie of blue, green, cyan and red wedges
// (170, 100, 60 and 30 degrees counter-clockwise from three o'clock) on a clear ground.
TEST(ApplicationIconTest, IsThePieAtEverySize)
{
    const QIcon icon = res::Icon(res::IDR_MAINFRAME);
    ASSERT_FALSE(icon.isNull());
    // Each angle is the middle of its wedge, as far from the neighbouring colours as it can be.
    // Blue covers 0 to 170, so 85; green 170 to 270, so 220; cyan 270 to 330, so 300; red 330 to
    // 360, so 345.
    const struct {
        double degrees;
        QColor colour;
    } wedges[] = {{85, Qt::blue}, {220, Qt::green}, {300, Qt::cyan}, {345, Qt::red}};
    for (const int side : {16, 32, 48}) {
        const QImage image = icon.pixmap(side, side).toImage();
        ASSERT_EQ(image.size(), QSize(side, side)) << side;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << side;
        for (const auto& w : wedges) {
            const double a = qDegreesToRadians(w.degrees);
            // The sample lies 0.35 of the side out from the centre, between the tip and the rim of
            // the wedge. The sine is subtracted because image rows count downwards. For side 32
            // and 85 degrees, x is int(16 + 0.98) = 16 and y is int(16 - 11.16) = 4.
            const int x = int(side / 2.0 + side * 0.35 * std::cos(a));
            const int y = int(side / 2.0 - side * 0.35 * std::sin(a));
            EXPECT_EQ(image.pixelColor(x, y).rgb(), w.colour.rgb()) << side << " " << w.degrees;
        }
    }
}

using CommandsTest = WindowTest;

// Types a name into the save dialog's name field and clicks its Save button. (Enter would
// go to the field's completion list when it opens.) A dialog that does not take the name
// is cancelled, so the test fails instead of waiting.
void TypeFileName(QFileDialog& d, const QString& name)
{
    // These are the object names Qt gives the parts of its own file dialog. A dialog drawn by the
    // platform would not have them, and the ASSERT below would fail.
    auto* edit = d.findChild<QLineEdit*>("fileNameEdit");
    auto* buttons = d.findChild<QDialogButtonBox*>("buttonBox");
    auto* files = d.findChild<QAbstractItemView*>("listView");
    ASSERT_TRUE(edit && buttons && files);
    // The offered file is selected in the list once the folder has been read; a selection
    // that arrives after the typing would win over it.
    WaitFor([files] { return files->selectionModel()->hasSelection(); }, 3000);
    // Typing replaces that selection only while the field has the focus.
    d.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    edit->setFocus();
    EXPECT_TRUE(WaitFor([edit] { return edit->hasFocus(); }, 3000));
    edit->selectAll();
    QTest::keyClicks(edit, name);
    // Reads back what the dialog made of the typing. The slash in the comparison makes the whole
    // file name count: for "plain", a path ending in "/plain" or "/plain.txt" passes, but
    // "/explain" does not.
    const QString chosen = d.selectedFiles().value(0);
    if (!chosen.endsWith('/' + name) && !chosen.endsWith('/' + name + ".txt")) {
        ADD_FAILURE() << "the dialog chose " << chosen.toStdString();
        static_cast<QDialog&>(d).reject();
        return;
    }
    // The button is found by its role, so the search does not depend on its label. The label is
    // checked separately, without the ampersand that marks its shortcut key.
    for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) {
            EXPECT_EQ(b->text().remove('&'), "Save");
            // For an existing file this call returns after the overwrite question has been
            // answered, so a ModalAnswer for the message box must be in place before it.
            b->click();
            return;
        }
    ADD_FAILURE() << "no Save button";
}

// Runs Settings from the menu; the answer sets the controls and ends the dialog.
void RunSettings(CMainFrame& frame, const std::function<void(CSettingsDlg&)>& answer)
{
    // In place before the command, because OnCommand does not return until the dialog has ended.
    // That also means the count can be checked right after it.
    ModalAnswer<CSettingsDlg> modal(answer);
    frame.Commands().OnCommand(res::ID_OPTIONS_SETTINGS);
    EXPECT_EQ(modal.runs, 1);
}

// Returns an answer for RunSettings that flips the free space slice and presses OK. It flips and
// does not set, so the outcome depends on the option's value before the call.
std::function<void(CSettingsDlg&)> ToggleShowUnused()
{
    return [](CSettingsDlg& d) {
        Click(d.GetDlgItem(res::IDC_SHOW_UNUSED));
        Click(Item<QPushButton>(d, res::IDOK));
    };
}

bool HasFreeEntry(const CTallymapDoc& doc)
{
    // The entry may be missing, so the pointer is tested before its kind is read. The kind must
    // match too, since a name alone could belong to an ordinary entry.
    const CEntry* free = fixture::EntryNamed(doc.Results(), "..Free on M:");
    return free && free->kind == EntryKind::FreeSpace;
}

TEST_F(CommandsTest, SettingsStoresTheOptionsOnOkOnly)
{
    StartApp();
    RunSettings(Frame(), [](CSettingsDlg& d) {
        Click(d.GetDlgItem(res::IDC_UNITS_MEGABYTES));
        Click(d.GetDlgItem(res::IDC_SHOW_UNUSED));
        Click(d.GetDlgItem(res::IDC_SOUND));
        Click(Item<QPushButton>(d, res::IDCANCEL));
    });
    // Cancel must write nothing at all, not even the unchanged values, and must leave the
    // document's options as they were.
    EXPECT_TRUE(SectionKeys("Option").empty());
    EXPECT_EQ(Doc().Options().m_nUnits, 0);
    EXPECT_TRUE(Doc().Options().m_bSound);

    RunSettings(Frame(), [](CSettingsDlg& d) {
        EXPECT_EQ(Read(d), (SettingsView{0, true, false, false, false}));  // the document's
        Click(d.GetDlgItem(res::IDC_UNITS_MEGABYTES));
        Click(d.GetDlgItem(res::IDC_SHOW_UNUSED));
        // The black box can be clicked just while the slice is ticked, so the slice goes on, black
        // is ticked, and the slice goes off again. That is how ShowUnused=0 and ShowUnusedBlack=1
        // come to be stored together.
        Click(d.GetDlgItem(res::IDC_SHOW_UNUSED_BLACK));
        Click(d.GetDlgItem(res::IDC_SHOW_UNUSED));
        Click(d.GetDlgItem(res::IDC_SOUND));
        Click(d.GetDlgItem(res::IDC_DISK_USAGE));
        Click(d.GetDlgItem(res::IDC_REMEMBER_SCANS));
        Click(Item<QPushButton>(d, res::IDOK));
    });
    // OK writes all seven options, including SkipDotFolders, which was not touched. Sound was on
    // at the start, so a single click stores 0.
    EXPECT_EQ(SectionKeys("Option"),
              (std::vector<std::string>{"DiskUsage=1", "Num=2", "RememberScans=1", "ShowUnused=0",
                                        "ShowUnusedBlack=1", "SkipDotFolders=0", "Sound=0"}));
    EXPECT_TRUE(Doc().Options().m_bRememberScans);
    EXPECT_TRUE(Doc().Options().m_scan.diskUsage);
    EXPECT_FALSE(Doc().Options().m_scan.skipDotFolders);
    EXPECT_EQ(Doc().Options().m_nUnits, 2);
    EXPECT_FALSE(Doc().Options().m_bSound);
    EXPECT_FALSE(Doc().Options().m_bShowUnused);
    EXPECT_TRUE(Doc().Options().m_bShowUnusedBlack);
    EXPECT_FALSE(Doc().IsScanning());  // before any scan: nothing to rescan
}

TEST_F(CommandsTest, SettingsThatCannotBeSavedAreSaidSoWithTheReason)
{
    StartApp();
    // A folder where the settings file belongs: nothing can replace it.
    const std::string file = platform::ProfileFilePath();
    (void)::unlink(file.c_str());
    fixture::MakeDirs(file);
    MessageBoxAnswerer boxes;
    RunSettings(Frame(), [](CSettingsDlg& d) {
        Click(d.GetDlgItem(res::IDC_UNITS_MEGABYTES));
        Click(Item<QPushButton>(d, res::IDOK));
    });
    // Removed before the ASSERT, which may leave the test early, and before the second run below,
    // which needs the path free in order to save.
    fixture::RemoveTree(file);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].toStdString(),
              "The settings could not be saved to " + file + ":\nIs a directory");
    EXPECT_EQ(Doc().Options().m_nUnits, 2);  // in force for this run all the same

    // Saved: no word.
    RunSettings(Frame(), [](CSettingsDlg& d) { Click(Item<QPushButton>(d, res::IDOK)); });
    // Still the one text from the failed save, so the successful one showed no box.
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(SectionKeys("Option").size(), 7u);
}

TEST_F(CommandsTest, SwitchingTheFreeSpaceSliceRescansADriveRootOnly)
{
    StartApp();
    ASSERT_TRUE(ScanInWindow(*m_app, "M:\\Alpha"));
    const std::vector<std::string> names = fixture::Names(Doc().Results());
    // Switches the slice on. It stays on for the scan of M: further down, and that is why the free
    // space entry is expected there.
    RunSettings(Frame(), ToggleShowUnused());
    EXPECT_FALSE(Doc().IsScanning()) << "a folder below the root only redraws";
    EXPECT_EQ(fixture::Names(Doc().Results()), names);
    EXPECT_EQ(Doc().GetBranch(), "M:\\Alpha");
    EXPECT_TRUE(Doc().Options().m_bShowUnused);

    ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
    ASSERT_TRUE(HasFreeEntry(Doc()));
    RunSettings(Frame(), ToggleShowUnused());
    // The command returns while the new scan is still running, so the flag is seen here. The list
    // may be read once WaitScanEnd has returned.
    EXPECT_TRUE(Doc().IsScanning()) << "the drive root is scanned again";
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_FALSE(HasFreeEntry(Doc()));
    EXPECT_EQ(Doc().GetBranch(), "M:");

    // The opposite direction: the slice is switched back on, and the new scan must bring the entry
    // back.
    RunSettings(Frame(), ToggleShowUnused());
    EXPECT_TRUE(Doc().IsScanning());
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_TRUE(HasFreeEntry(Doc()));
}

TEST_F(CommandsTest, OtherOptionsAtARootRedrawInTheNewUnitWithoutAScan)
{
    StartApp();
    ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
    EXPECT_EQ(Doc().Results().ResultLines(0).branchSize, "Size of branch: 4,910 bytes");
    RunSettings(Frame(), [](CSettingsDlg& d) {
        Click(d.GetDlgItem(res::IDC_UNITS_KILOBYTES));
        Click(d.GetDlgItem(res::IDC_SOUND));
        Click(Item<QPushButton>(d, res::IDOK));
    });
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_EQ(Doc().Options().m_nUnits, 1);
    // The same 4,910 bytes as before, now asked for in unit 1 and shown as a whole number of K.
    // The results are unchanged; just the formatting differs.
    EXPECT_EQ(Doc().Results().ResultLines(1).branchSize, "Size of branch: 5K bytes");
    EXPECT_EQ(Doc().Results().ExportLines(1).branchSize, "Size of branch = 5K");
    EXPECT_EQ(Frame().GetStatusText(1), QString::fromStdString(Doc().Results().StatusText(1)));
    EXPECT_TRUE(Frame().GetStatusText(1).startsWith(
        QString::fromStdString(Doc().Results().ResultLines(1).free)));
    // The list shows the sizes in the new unit at once.
    EXPECT_EQ(Frame().ResultsModel().SizeText(0),
              QString::fromStdString(FormatSize(Doc().Results().m_listEntries[0].dBytes, 1)));
    EXPECT_TRUE(Frame().ResultsModel().SizeText(0).endsWith('K'));
}

TEST_F(CommandsTest, AutomaticUnitsAreStoredAsThreeAndShownInTheListAndTheStatusBar)
{
    StartApp();
    ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
    RunSettings(Frame(), [](CSettingsDlg& d) {
        Click(d.GetDlgItem(res::IDC_UNITS_AUTOMATIC));
        Click(Item<QPushButton>(d, res::IDOK));
    });
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_EQ(Doc().Options().m_nUnits, kUnitsAutomatic);
    const std::vector<std::string> keys = SectionKeys("Option");
    EXPECT_NE(std::find(keys.begin(), keys.end(), "Num=3"), keys.end());
    EXPECT_EQ(Frame().GetStatusText(1),
              QString::fromStdString(Doc().Results().StatusText(kUnitsAutomatic)));
    // The unit now stands directly before "free", as in "KB free", and the word "bytes" must be
    // gone.
    EXPECT_TRUE(Frame().GetStatusText(1).contains("B free "))
        << Frame().GetStatusText(1).toStdString();
    EXPECT_FALSE(Frame().GetStatusText(1).contains("bytes"));
    // The automatic unit divides by 1000 here: 4,500 bytes give 4.5, where 1024 would give 4.4. In
    // the same way the branch's 4,910 bytes give 4.9 and not 4.8.
    EXPECT_EQ(Frame().ResultsModel().SizeText(0), "4.5 KB");  // Alpha's 4,500 bytes
    EXPECT_EQ(Doc().Results().ResultLines(kUnitsAutomatic).branchSize, "Size of branch: 4.9 KB");

    // Read back at the next start, and the dialog opens on it.
    RunSettings(Frame(), [](CSettingsDlg& d) {
        EXPECT_TRUE(Item<QRadioButton>(d, res::IDC_UNITS_AUTOMATIC)->isChecked());
        Click(Item<QPushButton>(d, res::IDCANCEL));
    });
    // Reads the options afresh from the stored settings, not from the document, so it shows that
    // the value survives a restart. The dialog cancelled just above must not have changed it.
    EXPECT_EQ(CDocOptions::FromProfile().m_nUnits, kUnitsAutomatic);
}

TEST_F(CommandsTest, ShowResultsShowsTheDocumentsLines)
{
    StartApp();
    ASSERT_TRUE(ScanInWindow(*m_app, "M:\\Alpha"));
    QStringList lines;
    ModalAnswer<CResultsDlg> answer([&](CResultsDlg& d) {
        // The ids are in the same order as the members of the report lines gathered below, so the
        // two lists can be compared entry by entry.
        for (const int id : {res::IDC_BRANCH_SIZE_LINE, res::IDC_FREE_LINE, res::IDC_USED_LINE,
                             res::IDC_CAPACITY_LINE, res::IDC_BRANCH_LINE})
            lines << Item<QLabel>(d, id)->text();
        Click(Item<QPushButton>(d, res::IDOK));
    });
    Frame().Commands().OnCommand(res::ID_SHOW_RESULTS);
    ASSERT_EQ(answer.runs, 1);
    const CTallymapDoc& doc = Doc();
    QStringList expected;
    const CReportLines r = doc.Results().ResultLines(doc.Options().m_nUnits);
    for (const std::string* s : {&r.branchSize, &r.free, &r.used, &r.capacity, &r.branch})
        expected << QString::fromStdString(*s);
    EXPECT_EQ(lines, expected);
    // Compared with a fixed text as well, because the check above would also pass if both sides
    // were empty.
    EXPECT_EQ(lines.back(), "Branch: M:\\Alpha");
}

// A scan on disk that missed folders says so: "on disk", a note, and the folders it missed.
TEST_F(CommandsTest, ShowResultsSaysWhatTheFiguresAreAndListsUnreadFolders)
{
    StartApp();
    ASSERT_TRUE(ScanInWindow(*m_app, "M:\\Alpha"));
    // Works on a copy of the real results, changes it to look like an incomplete scan on disk, and
    // hands it back to the window. No unreadable folder has to exist for this.
    CScanResults r = Doc().Results();
    r.m_bDiskUsage = true;
    // The count is higher than the 20 paths listed below. The box must report all 22 and account
    // for the 2 that have no path.
    r.m_nUnreadable = 22;
    for (int i = 0; i < 20; ++i)
        r.m_listUnreadable.push_back("M:\\Alpha\\no" + std::to_string(i));
    ShowResultsForTest(r);
    QString sizeLine, note, details, hidden;
    bool detailsShown = false;
    // Both answers are set up before the command, because the message box opens from within the
    // Results dialog. The click on the details button returns once this one has accepted the box,
    // and the OK click follows.
    ModalAnswer<QMessageBox> box([&](QMessageBox& b) {
        details = b.text();
        hidden = b.detailedText() + b.informativeText();
        b.accept();
    });
    ModalAnswer<CResultsDlg> answer([&](CResultsDlg& d) {
        sizeLine = Item<QLabel>(d, res::IDC_BRANCH_SIZE_LINE)->text();
        note = Item<QLabel>(d, res::IDC_NOTE_LINE)->text();
        auto* button = Item<QPushButton>(d, res::IDC_UNREADABLE_DETAILS);
        detailsShown = button->isVisible();
        Click(button);
        Click(Item<QPushButton>(d, res::IDOK));
    });
    Frame().Commands().OnCommand(res::ID_SHOW_RESULTS);
    ASSERT_EQ(answer.runs, 1);
    EXPECT_TRUE(sizeLine.endsWith(" bytes on disk")) << sizeLine.toStdString();
    EXPECT_EQ(note, "22 folders could not be read.");
    EXPECT_TRUE(detailsShown);
    ASSERT_EQ(box.runs, 1);
    // The paths in the box itself, not behind another button.
    const QStringList lines = details.split(QLatin1Char('\n'));
    // The 23 lines are the heading, one separating line, the 20 paths and the closing "... and 2
    // more". The first path is therefore at index 2.
    ASSERT_EQ(lines.size(), 23);
    EXPECT_EQ(lines[0], "22 folders could not be read; the sizes leave out what is in them.");
    EXPECT_EQ(lines[2], "M:\\Alpha\\no0");
    EXPECT_EQ(lines.back(), "... and 2 more");
    EXPECT_EQ(hidden, "");
}

TEST_F(CommandsTest, SaveResultsOffersTheLastPathAndWritesTheFile)
{
    StartApp();
    ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
    const fixture::TempDir out;
    QStringList offered;
    QString answer;
    // Stands in for the save dialog. It notes the path it is offered and returns answer, which is
    // captured by reference, so the test can change the reply later without setting the function
    // again.
    Frame().Commands().m_fnSaveFileDialog = [&](const QString& strDefault) {
        offered << strDefault;
        return answer;
    };

    // The answer is still an empty string here, and that counts as cancelling.
    Frame().Commands().OnCommand(res::ID_SAVE_RESULTS);  // cancelled: nothing written or stored
    EXPECT_TRUE(SectionKeys("Xport").empty());

    const std::string path = out / "scan of M.txt";
    answer = QString::fromStdString(path);
    Frame().Commands().OnCommand(res::ID_SAVE_RESULTS);
    Frame().Commands().OnCommand(res::ID_SAVE_RESULTS);
    // One offer for each of the three commands. The cancelled one stored nothing, so the second is
    // still the default name; the third offers the path that the second saved to.
    EXPECT_EQ(offered, QStringList({"results.txt", "results.txt", answer}));
    EXPECT_EQ(SectionKeys("Xport"), std::vector<std::string>{"Name=" + path});
    const std::string text = ReadBytes(path);
    // The text up to the first line break. Lines in the file end in a carriage return and a line
    // feed, so the file is read as raw bytes.
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "Size of branch = 4,910");
    EXPECT_NE(text.find("\r\nBranch:\tM:\\\r\n\r\nAlpha\t4,500\r\nBeta\t300\r\n"),
              std::string::npos)
        << text;
}

TEST_F(CommandsTest, AFileThatCannotBeWrittenIsNamedWithTheReasonAndChangesNothing)
{
    StartApp();
    ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
    const fixture::TempDir out;
    const std::string earlier = out / "results.txt";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // commands run.
    std::ofstream(earlier, std::ios::binary) << "earlier\r\n";
    fixture::MakeDirs(out / "results.txt.d");
    // Its folder "gone" is never made, so opening the file fails with a different reason from the
    // second path, which names a folder.
    const std::string missing = out / "gone/results.txt";

    for (const std::string& path : {missing, out / "results.txt.d"}) {
        Frame().Commands().m_fnSaveFileDialog = [&](const QString&) {
            return QString::fromStdString(path);
        };
        // A new one for each path, so that a count of 1 means one message for this attempt.
        MessageBoxAnswerer boxes;
        Frame().Commands().OnCommand(res::ID_SAVE_RESULTS);
        ASSERT_EQ(boxes.texts.size(), 1u) << path;
        EXPECT_TRUE(boxes.texts[0].contains(QString::fromStdString(path)))
            << boxes.texts[0].toStdString();
        EXPECT_TRUE(boxes.texts[0].contains(path == missing ? "No such file or directory"
                                                            : "Is a directory"))
            << boxes.texts[0].toStdString();
        // Stored all the same, so that the next Save offers it.
        EXPECT_EQ(SectionKeys("Xport"), std::vector<std::string>{"Name=" + path});
    }
    // The file next to the two failing paths has kept its content. The results and the Save
    // command must also still be there, so that the user can try another name.
    EXPECT_EQ(ReadBytes(earlier), "earlier\r\n");
    EXPECT_TRUE(Doc().HaveResults());
    EXPECT_TRUE(Frame().Commands().Action(res::ID_SAVE_RESULTS)->isEnabled());
}

TEST_F(CommandsTest, TheSaveDialogAsksForATextFileAndConfirmsAnOverwrite)
{
    QFileDialog dlg;
    CCommands::ConfigureSaveDialog(dlg, "results.txt");
    EXPECT_EQ(dlg.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dlg.defaultSuffix(), "txt");
    EXPECT_EQ(dlg.nameFilters(), QStringList({"Text Files (*.txt)", "All Files (*)"}));
    EXPECT_FALSE(dlg.testOption(QFileDialog::DontConfirmOverwrite));

    // The real dialog: a name without a suffix gets ".txt"; an existing file is confirmed.
    StartApp();
    ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
    const fixture::TempDir out;
    // The stored name makes the dialog open with old.txt selected, which TypeFileName waits for.
    // It must be set before the command is run.
    fixture::SetProfile("Xport", "Name", out / "old.txt");
    std::ofstream(out / "old.txt", std::ios::binary) << "old";
    QString offered;
    ModalAnswer<QFileDialog> first([&](QFileDialog& d) {
        offered = d.selectedFiles().value(0);
        TypeFileName(d, "plain");
    });
    Frame().Commands().OnCommand(res::ID_SAVE_RESULTS);
    EXPECT_EQ(offered, QString::fromStdString(out / "old.txt"));
    // The 16 characters are exactly the length of "Size of branch =", the start of the exported
    // text.
    EXPECT_EQ(ReadBytes(out / "plain.txt").substr(0, 16), "Size of branch =");

    // Declining the overwrite keeps the dialog open and the file as it was.
    QStringList questions;
    // No has to come first: it expects the file to hold "old" still, and Yes replaces that
    // content.
    for (const auto yes : {QMessageBox::No, QMessageBox::Yes}) {
        ModalAnswer<QMessageBox> overwrite([&](QMessageBox& box) {
            questions << box.text();
            box.button(yes)->click();
        });
        ModalAnswer<QFileDialog> second([&](QFileDialog& d) {
            TypeFileName(d, "old.txt");
            // After No the dialog is still open and has to be cancelled, or the command would
            // never return. After Yes it has closed by itself and nothing is left to do.
            if (d.isVisible())
                d.reject();
        });
        Frame().Commands().OnCommand(res::ID_SAVE_RESULTS);
        EXPECT_EQ(overwrite.runs, 1);
        // "old" is shorter than 16 characters, so substr gives the whole content and the
        // comparison also shows that nothing was added.
        EXPECT_EQ(ReadBytes(out / "old.txt").substr(0, 16),
                  yes == QMessageBox::Yes ? "Size of branch =" : "old");
    }
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions[0].contains("old.txt")) << questions[0].toStdString();
}

TEST_F(CommandsTest, AboutRunsFromTheHelpMenu)
{
    StartApp();
    // The callback needs nothing from the test. Pressing OK lets the command return, and the count
    // shows that the dialog did open.
    ModalAnswer<CAboutDlg> answer([](CAboutDlg& d) { Click(Item<QPushButton>(d, res::IDOK)); });
    Frame().Commands().OnCommand(res::ID_APP_ABOUT);
    EXPECT_EQ(answer.runs, 1);
}

}  // namespace
}  // namespace gui
