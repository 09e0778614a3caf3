/*
 * Groups three integer column widths, which start at zero.
 */
#pragma once

namespace tallymap {

struct ColumnWidths {
    int name = 0;
    int size = 0;
    int share = 0;
};

} // namespace tallymap
