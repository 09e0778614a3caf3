#pragma once

// Widths of the tree and size-list panes; the pie takes the rest.
struct PaneWidths {
    int tree = 0;
    int grid = 0;
    friend bool operator==(const PaneWidths&, const PaneWidths&) = default;
};

// The narrowest a pane may be and still show a few characters of its names and sizes, for
// the font's average character width.
int UsablePaneWidth(int nCharWidth);

// The widths the panes start with in a client area nWidth wide, of which nHandles go to the
// splitter's handles. A stored width outside nMinimum .. nWidth - 1 becomes a third of
// nWidth: a pane squeezed by hand does not come back squeezed. When the two together leave
// the pie less than a fifth of the room (widths stored in a larger window, or at another
// scale), both shrink in proportion until it has that fifth. No pane is left narrower than
// nMinimum while the room holds three of them, and none is ever left without width.
PaneWidths InitialPaneWidths(int nWidth, int nHandles, int nStoredTree, int nStoredGrid,
                             int nMinimum = 1);

// A length stored at one scale (percent of device pixels per logical pixel) as a length at
// another, so a window keeps its size on the screen; an unknown stored scale (0) keeps it.
int RescaledLength(int nStored, int nStoredScale, int nScale);
