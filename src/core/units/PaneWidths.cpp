/*
 * Works out the starting widths of two panes so that a third keeps its share, and converts stored
 * lengths between scales. The sums are done in long long, so adding or multiplying large stored
 * values does not overflow an int.
 */
#include "units/PaneWidths.h"

#include <algorithm>

int UsablePaneWidth(int nCharWidth) { return 12 * std::max(nCharWidth, 1); }

PaneWidths InitialPaneWidths(int nWidth, int nHandles, int nStoredTree, int nStoredGrid,
                             int nMinimum)
{
    const long long w = std::max(nWidth, 0);
    const long long room = std::max(w - std::max(nHandles, 0), 0LL);
    // A window too narrow for three minimums shares what it has.
    const long long minimum = std::max(1LL, std::min<long long>(nMinimum, room / 3));
    const auto stored = [w, nMinimum](int v) { return v >= nMinimum && v <= w - 1 ? v : w / 3; };
    long long tree = stored(nStoredTree);
    long long grid = stored(nStoredGrid);
    const long long forPanes = room - std::max(room / 5, minimum);
    // With 990 of room, stored widths of 600 and 500 and a small minimum, 792 is left for both, so
    // they become 432 and 360.
    if (tree + grid > forPanes && tree + grid > 0) {
        const long long sum = tree + grid;
        tree = std::max(minimum, tree * forPanes / sum);
        grid = std::max(minimum, grid * forPanes / sum);
        // A minimum raised above its share comes out of the other.
        if (tree + grid > forPanes) {
            long long& wider = tree > grid ? tree : grid;
            wider = std::max(minimum, wider - (tree + grid - forPanes));
        }
    }
    return {int(tree), int(grid)};
}

int RescaledLength(int nStored, int nStoredScale, int nScale)
{
    if (nStoredScale <= 0 || nScale <= 0)
        return nStored;
    // A length of 800 stored at 150 becomes 1200 at 100.
    return int((long long)nStored * nStoredScale / nScale);
}
