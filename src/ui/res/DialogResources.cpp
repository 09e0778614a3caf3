/*
 * Holds the layouts of the About, Settings and Results dialogs as one table of plain data and
 * hands it out by reference. The preprocessor first picks two words for the build, which the
 * compiler joins into a line of the About box. The dialogs are data only: ids, texts, rectangles
 * and flags, with no widget made here. Dialog() in Resources.cpp searches this table after its
 * own.
 */
#include "DialogResources.h"

#include "Resource.h"

#include <cstdint>

// The About box's line on what this build is: its pointer width and the processor it was
// compiled for.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#define TALLYMAP_BUILD_BITS "64-bit"
#else
// Both words must stay string literals, because the About box joins them with " on " by placing
// them side by side. A pointer of any width but 64 bits ends here.
#define TALLYMAP_BUILD_BITS "32-bit"
#endif
#if defined(__x86_64__)
// The processor is chosen apart from the pointer width: an x86-64 build with 32-bit pointers reads
// "32-bit on x86-64".
#define TALLYMAP_BUILD_CPU "x86-64"
#elif defined(__i386__)
#define TALLYMAP_BUILD_CPU "x86"
#elif defined(__aarch64__)
#define TALLYMAP_BUILD_CPU "AArch64"
#elif defined(__arm__)
#define TALLYMAP_BUILD_CPU "ARM"
#elif defined(__riscv)
// This macro is set for 32-bit and 64-bit RISC-V alike, so only the width in front tells the two
// apart.
#define TALLYMAP_BUILD_CPU "RISC-V"
#elif defined(__powerpc64__)
// Set for 64-bit POWER in either byte order; a 32-bit PowerPC build does not define it and falls
// through to the last branch.
#define TALLYMAP_BUILD_CPU "POWER"
#elif defined(__s390x__)
#define TALLYMAP_BUILD_CPU "s390x"
#elif defined(__loongarch__)
#define TALLYMAP_BUILD_CPU "LoongArch"
#elif defined(__mips__)
#define TALLYMAP_BUILD_CPU "MIPS"
#else
// The wording keeps the line readable for a processor not listed: "64-bit on this processor".
#define TALLYMAP_BUILD_CPU "this processor"
#endif

namespace res {

// Controls with the id -1 share it, so that id cannot single one out; a control the program must
// reach needs an id of its own. The order of the rows matters as well as their rectangles: the
// first radio button of a set carries kGroup and the rest follow it directly. A rectangle is x, y,
// width and height: OK in Settings starts at 130 and is 50 wide, so it ends at 180, 10 short of
// Cancel at 190.
const std::vector<DialogTemplate>& CommandDialogs()
{
    using K = ControlKind;
    // Built on the first call and kept until the program ends, so references and pointers into it
    // stay valid. Being local, it is also ready for a caller that runs before main(), whatever
    // order the files' statics are built in.
    static const std::vector<DialogTemplate> dialogs = {
        {IDD_ABOUTBOX,
         "About Tallymap",
         QSize(227, 122),
         "MS Sans Serif",
         8,
         true,
         {
             {-1, K::GroupBox, "What Tallymap Does", QRect(7, 10, 97, 38)},
             {-1, K::LeftText, "Profiles hard drive usage", QRect(16, 28, 84, 11)},
             {-1, K::GroupBox, "Legal", QRect(8, 60, 97, 48)},
             {-1, K::CentredText, "Released under\nthe MIT licence", QRect(12, 76, 84, 24)},
             {-1, K::CentredText, "Tallymap Version 3.1", QRect(125, 5, 70, 8)},
             {-1, K::CentredText, "for Linux with Qt 6", QRect(115, 15, 91, 8)},
             {-1, K::CentredText, TALLYMAP_BUILD_BITS " on " TALLYMAP_BUILD_CPU,
              QRect(125, 25, 72, 8)},
             {-1, K::CentredText,
              "The source code\nand the licence\ntext are in the\nproject's\nrepository.",
              QRect(122, 44, 77, 44)},
             {-1, K::Icon, "128", QRect(126, 96, 19, 20)},
             {IDOK, K::DefaultPushButton, "OK", QRect(162, 100, 32, 14), kGroup | kTabStop},
         }},
        {IDD_SETTINGS,
         "Settings",
         QSize(247, 192),
         "MS Sans Serif",
         8,
         true,
         {
             {IDC_UNITS_BYTES, K::RadioButton, "Bytes", QRect(20, 20, 53, 9), kGroup},
             {IDC_UNITS_KILOBYTES, K::RadioButton, "Kilobytes", QRect(20, 35, 53, 9)},
             {IDC_UNITS_MEGABYTES, K::RadioButton, "Megabytes", QRect(20, 50, 53, 9)},
             {IDC_UNITS_AUTOMATIC, K::RadioButton, "Automatic", QRect(20, 65, 53, 9)},
             {IDC_SOUND, K::CheckBox, "Enable Sounds", QRect(110, 69, 70, 10), kGroup | kTabStop},
             {IDC_SHOW_UNUSED, K::CheckBox, "Show Free Space Slice", QRect(110, 20, 105, 10),
              kTabStop},
             {IDC_SHOW_UNUSED_BLACK, K::CheckBox, "Show Free Space Slice as Black",
              QRect(110, 36, 120, 10), kTabStop | kDisabled},
             {-1, K::GroupBox, "Show Sizes in:", QRect(10, 5, 85, 75)},
             {-1, K::GroupBox, "Free Space (when at root)", QRect(105, 5, 135, 50)},
             {-1, K::GroupBox, "Sounds", QRect(105, 56, 135, 26)},
             // Between the groups above and the counting: its place in the tab order too.
             {IDC_REMEMBER_SCANS, K::CheckBox,
              "Keep a scan file of every full scan (to compare with later)", QRect(15, 88, 225, 10),
              kGroup | kTabStop},
             {IDC_SKIP_DOT_FOLDERS, K::CheckBox, "Skip folders whose names begin with a dot",
              QRect(15, 115, 220, 10), kGroup | kTabStop},
             {IDC_DISK_USAGE, K::CheckBox, "Count space used on disk (each hard-linked file once)",
              QRect(15, 125, 225, 10), kTabStop},
             {-1, K::GroupBox, "Counting", QRect(10, 104, 230, 33)},
             // The View menu's choice too: the pie alone, or with rings of the levels below.
             {IDC_RINGS_1, K::RadioButton, "Pie", QRect(20, 153, 38, 9), kGroup},
             {IDC_RINGS_2, K::RadioButton, "2 Rings", QRect(60, 153, 42, 9)},
             {IDC_RINGS_3, K::RadioButton, "3 Rings", QRect(104, 153, 42, 9)},
             {IDC_RINGS_4, K::RadioButton, "4 Rings", QRect(148, 153, 42, 9)},
             {IDC_RINGS_5, K::RadioButton, "5 Rings", QRect(192, 153, 42, 9)},
             {-1, K::GroupBox, "Pie", QRect(10, 140, 230, 26)},
             {IDOK, K::DefaultPushButton, "OK", QRect(130, 171, 50, 14), kGroup | kTabStop},
             {IDCANCEL, K::PushButton, "Cancel", QRect(190, 171, 50, 14), kTabStop},
         }},
        {IDD_RESULTS,
         "Results",
         QSize(264, 158),
         "MS Sans Serif",
         8,
         true,
         {
             {-1, K::GroupBox, "Results of the Last Scan", QRect(7, 10, 243, 95)},
             {IDC_BRANCH_SIZE_LINE, K::LeftText, "asdf", QRect(15, 25, 230, 11)},
             {IDC_FREE_LINE, K::LeftText, "asdf", QRect(15, 40, 230, 11)},
             {IDC_USED_LINE, K::LeftText, "asdf", QRect(15, 55, 230, 11)},
             {IDC_CAPACITY_LINE, K::LeftText, "asdf", QRect(15, 70, 230, 11)},
             {IDC_BRANCH_LINE, K::LeftText, "asdf", QRect(15, 85, 230, 11)},
             {IDC_RESULTS_ICON, K::Icon, "128", QRect(10, 110, 18, 20)},
             {IDOK, K::DefaultPushButton, "OK", QRect(210, 115, 43, 14), kGroup | kTabStop},
             {IDC_NOTE_LINE, K::LeftText, "", QRect(15, 140, 185, 11)},
             {IDC_UNREADABLE_DETAILS, K::PushButton, "Details...", QRect(210, 137, 43, 14),
              kTabStop},
         }},
    };
    return dialogs;
}

}  // namespace res
