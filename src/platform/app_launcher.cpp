#include "platform/app_launcher.h"

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ;

namespace velmo {

void launchNewInstance() {
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    posix_spawnattr_t attr;
    if (::posix_spawnattr_init(&attr) != 0) return;
    // Its own session, so it outlives this process and its terminal.
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid;
    ::posix_spawn(&pid, exe, nullptr, &attr, argv, environ);
    ::posix_spawnattr_destroy(&attr);
}

} // namespace velmo
