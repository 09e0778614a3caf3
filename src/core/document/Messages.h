#pragma once

#include "results/Compat.h"

// The views' posted notifications to the folder tree, "select this child of the branch"; they
// travel as QEvent::User + value, never sent.
inline constexpr int UM_PIEPICK = WM_USER + 4;
inline constexpr int UM_GRIDPICK = WM_USER + 8;
