#include "Memory.h"

#include <malloc.h>

namespace platform {

void ReturnLargeBlocksToTheSystem()
{
    // Setting it at all also fixes it: it no longer follows the blocks freed.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

}  // namespace platform
