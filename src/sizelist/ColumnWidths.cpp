#include "sizelist/ColumnWidths.h"
