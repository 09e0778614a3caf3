#include "frame/PrintLayout.h"
