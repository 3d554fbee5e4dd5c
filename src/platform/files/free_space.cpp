#include "platform/files/free_space.h"

#include <sys/statvfs.h>
#include <system_error>

namespace velmo {

std::optional<std::int64_t> availableBytes(const std::filesystem::path& folder) {
    std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
    std::error_code ec;
    // Walk up to a folder that exists: statvfs answers for the volume holding it.
    while (!std::filesystem::exists(at, ec) && at.has_parent_path() && at != at.parent_path())
        at = at.parent_path();
    struct statvfs info {};
    if (::statvfs(at.c_str(), &info) != 0) return std::nullopt;
    auto bytes = static_cast<unsigned long long>(info.f_bavail) *
                 static_cast<unsigned long long>(info.f_frsize);
    constexpr auto kMax = static_cast<unsigned long long>(INT64_MAX);
    return static_cast<std::int64_t>(bytes > kMax ? kMax : bytes);
}

} // namespace velmo
