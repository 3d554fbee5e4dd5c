/*
 * Gives the calling thread the last path component of argv[0] through prctl(), unless it already
 * has that name.
 */
#include "platform/process/process_name.h"

#include <array>
#include <string_view>
#include <sys/prctl.h>

namespace velmo {

void nameProcessAfter(const char* argv0) {
    if (!argv0) return;
    std::string_view name(argv0);
    // "/usr/bin/velmo" gives "velmo"; a path ending in a slash leaves nothing, and the name stays.
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (name.empty()) return;
    // The kernel keeps 15 bytes and a terminating zero.
    std::array<char, 16> wanted{};
    name.copy(wanted.data(), wanted.size() - 1);
    std::array<char, 16> listed{};
    if (::prctl(PR_GET_NAME, listed.data()) == 0 && listed == wanted) return;
    ::prctl(PR_SET_NAME, wanted.data());
}

} // namespace velmo
