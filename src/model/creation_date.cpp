/*
 * Gets a path's birth and modification times from a single statx call and turns the preferred one
 * that is present into a Date.
 */
#include "model/creation_date.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace velmo {

namespace {

Date fromStamp(const statx_timestamp& ts) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(ts.tv_sec) +
                                                           std::chrono::nanoseconds(ts.tv_nsec)));
}

} // namespace

std::optional<Date> creationDate(const std::filesystem::path& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0)
        return std::nullopt;
    // The returned mask, not the requested one, tells which times were filled in, so it is tested
    // before a stamp is used.
    if (st.stx_mask & STATX_BTIME) return fromStamp(st.stx_btime);
    if (st.stx_mask & STATX_MTIME) return fromStamp(st.stx_mtime);
    return std::nullopt;
}

} // namespace velmo
