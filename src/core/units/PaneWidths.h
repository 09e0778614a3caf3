#pragma once

// Widths of the tree and size-list panes; the pie takes the rest.
struct PaneWidths {
    int tree = 0;
    int grid = 0;
    friend bool operator==(const PaneWidths&, const PaneWidths&) = default;
};

// The widths the panes start with in a client area nWidth wide, of which nHandles go to the
// splitter's handles. A stored width outside 1 .. nWidth - 1 becomes a third of nWidth.
// When the two together leave the pie less than a fifth of the room (widths stored in a
// larger window, or at another scale), both shrink in proportion until it has that fifth,
// so no pane is ever left without width.
PaneWidths InitialPaneWidths(int nWidth, int nHandles, int nStoredTree, int nStoredGrid);
