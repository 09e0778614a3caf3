/*
 * Stores signal sets and flags that a later spawn applies in the child, leaving the calling
 * process's own signals untouched.
 */
#include "SpawnAttributes.h"

#include <csignal>
#include <initializer_list>

namespace platform {

FreshSpawnAttributes::FreshSpawnAttributes()
{
    posix_spawnattr_init(&m_attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec unless listed here.
    for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&m_attr, &none);
    posix_spawnattr_setsigdefault(&m_attr, &defaults);
    // Without its flag, a stored set has no effect.
    posix_spawnattr_setflags(&m_attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace platform
