#include "pie/PieSlices.h"
