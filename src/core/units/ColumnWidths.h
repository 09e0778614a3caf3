#pragma once

// Widths in pixels of the size list's three columns: swatch, name, size.
struct ColumnWidths {
    int color = 0;
    int name = 0;
    int size = 0;
    friend bool operator==(const ColumnWidths&, const ColumnWidths&) = default;
};

// The widths the list starts with, from its client width and the widths stored at the
// last close. The stored widths are kept when every one is positive and they fit side by
// side; otherwise the client width is split a fifth, two fifths and the rest.
ColumnWidths InitialColumnWidths(int nClientWidth, int nColor, int nName, int nSize);
