#pragma once

// How the process takes memory from the system.
namespace platform {

// Blocks of a quarter MiB and more are mapped on their own and given back when freed. The C
// library otherwise raises that threshold each time such a block is freed and then carves
// later large blocks out of each thread's heap, which keeps what they leave: an export whose
// walkers each hold a long record now and then peaks about 8 MiB higher.
void ReturnLargeBlocksToTheSystem();

}  // namespace platform
