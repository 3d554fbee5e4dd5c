#pragma once

// Files that a take, a look or the settings name come from outside: any of them may be a pipe
// or a device, where a plain open() or read() waits for a writer that never comes. They are
// opened without blocking and checked on the open descriptor (no window between the check and
// the read), and only a regular file is read. Any thread.

#include <cstdint>
#include <filesystem>

namespace velmo {

class RegularFile {
public:
    // Opens `path` for reading. valid() is false when it can't be opened or isn't a regular
    // file; error() then says why (EINVAL for a pipe, device, socket or folder).
    explicit RegularFile(const std::filesystem::path& path);
    // Opens `name` ("file" or "sub/file") below the open folder `folder`, never through a link.
    RegularFile(int folder, const char* name);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool valid() const { return fd_ >= 0; }
    int error() const { return error_; }
    int fd() const { return fd_; }
    std::uintmax_t size() const { return size_; }

private:
    void take(int fd);

    int fd_ = -1;
    int error_ = 0;
    std::uintmax_t size_ = 0;
};

} // namespace velmo
