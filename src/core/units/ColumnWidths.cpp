#include "units/ColumnWidths.h"

#include <algorithm>

ColumnWidths InitialColumnWidths(int nClientWidth, int nColor, int nName, int nSize)
{
    // A pane narrower than nothing has no room; never hand out negative widths.
    const long long w = std::max(nClientWidth, 0);
    // A negative width can only come from a hand-edited profile; treat it like a missing one.
    const bool missing = nColor <= 0 || nName <= 0 || nSize <= 0;
    const bool tooWide =
        nColor > w || nName > w || nSize > w || w < static_cast<long long>(nColor) + nName + nSize;
    if (!missing && !tooWide)
        return {nColor, nName, nSize};
    const long long c = w / 5;
    const long long n = (2 * w) / 5;
    return {static_cast<int>(c), static_cast<int>(n), static_cast<int>(w - c - n)};
}
