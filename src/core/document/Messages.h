#pragma once

#include "results/Compat.h"

// The program's posted notifications; they travel as QEvent::User + value, never sent.
// To the folder tree: select this child of the branch.
inline constexpr int UM_PIEPICK = WM_USER + 4;
inline constexpr int UM_GRIDPICK = WM_USER + 8;
// From the scan's worker: the walk has ended; a folder has been summed; the walk's scan
// file, finished after its results, is whole or gone.
inline constexpr int UM_SCANDONE = WM_USER + 12;
inline constexpr int UM_SCANPROGRESS = WM_USER + 16;
inline constexpr int UM_SCANFILEDONE = WM_USER + 20;
// From a removal's worker: the removal (or its measuring) has ended.
inline constexpr int UM_REMOVEDONE = WM_USER + 24;
