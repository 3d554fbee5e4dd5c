#include "model/file_mode.h"

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

namespace {

// The umask as the kernel shows it, without changing it.
std::optional<mode_t> shownUmask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return std::nullopt;
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status))
        found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (!found) return std::nullopt;
    return mode_t(mask & 0777);
}

// Before any thread runs, changing the umask and back is safe as well.
mode_t startUmask() {
    if (const auto shown = shownUmask()) return *shown;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Initialised with the program's statics, before main() starts any thread.
const mode_t kStartUmask = startUmask();

} // namespace

mode_t newFileMode() {
    return 0666 & ~shownUmask().value_or(kStartUmask);
}

bool giveUserMode(int fd) {
    return ::fchmod(fd, newFileMode()) == 0;
}

mode_t keptFileMode(int folder, const char* name) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
        return st.st_mode & 0777;
    return newFileMode();
}

} // namespace velmo
