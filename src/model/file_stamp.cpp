/*
 * Builds a file's stamp from one stat call, by path or by name in an open folder, through one
 * shared conversion.
 */
#include "model/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace velmo {

namespace {

std::optional<FileStamp> stampOf(const struct stat& st) {
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                         st.st_mtim.tv_nsec};
}

} // namespace

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

std::optional<FileStamp> FileStamp::at(int folder, const char* name) {
    struct stat st {};
    // Flags of 0 follow a link, as stat does in of().
    if (::fstatat(folder, name, &st, 0) != 0) return std::nullopt;
    return stampOf(st);
}

} // namespace velmo
