#include "units/PaneWidths.h"

#include <algorithm>

PaneWidths InitialPaneWidths(int nWidth, int nHandles, int nStoredTree, int nStoredGrid)
{
    const long long w = std::max(nWidth, 0);
    const auto stored = [w](int v) { return v >= 1 && v <= w - 1 ? v : w / 3; };
    long long tree = stored(nStoredTree);
    long long grid = stored(nStoredGrid);
    const long long room = std::max(w - std::max(nHandles, 0), 0LL);
    const long long forPanes = room - room / 5;
    if (tree + grid > forPanes && tree + grid > 0) {
        const long long sum = tree + grid;
        tree = std::max(1LL, tree * forPanes / sum);
        grid = std::max(1LL, grid * forPanes / sum);
    }
    return {int(tree), int(grid)};
}
