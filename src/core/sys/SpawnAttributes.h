#pragma once

#include <spawn.h>

namespace platform {

// Spawn attributes of a program started as a fresh one: a session of its own (no terminal
// to prompt on, one group to signal), no signal blocked and the usual ones at their default,
// whatever the starting thread blocks or the program ignores.
class FreshSpawnAttributes {
public:
    FreshSpawnAttributes();
    ~FreshSpawnAttributes() { posix_spawnattr_destroy(&m_attr); }
    FreshSpawnAttributes(const FreshSpawnAttributes&) = delete;
    FreshSpawnAttributes& operator=(const FreshSpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

}  // namespace platform
