/*
 * Mounts a tmpfs of a given size, fills it on request and detaches it at the end.
 */
#include "support/small_disk.h"

#include "platform/files/free_space.h"
#include "support/child_process.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace velmo::test {

SmallDisk::SmallDisk(std::filesystem::path at, std::int64_t bytes) : at_(std::move(at)) {
    auto result = runCapturing(
        {"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(bytes), "tmpfs", at_.string()});
    mounted_ = result.status == 0;
    why_ = result.output;
}

SmallDisk::~SmallDisk() {
    // Lazy, so the folder is detached even while a file in it is open.
    if (mounted_) runCapturing({"umount", "-l", at_.string()});
}

bool SmallDisk::fillUntil(std::int64_t left, const std::string& name) {
    auto free = availableBytes(at_);
    if (!free) return false;
    std::ofstream out(at_ / name, std::ios::binary | std::ios::app);
    std::vector<char> block(1 << 20, 'x');
    // The last write is cut to the remainder: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    for (std::int64_t more = *free - left; more > 0; more -= std::int64_t(block.size()))
        out.write(block.data(), std::streamsize(std::min<std::int64_t>(more, block.size())));
    // Closing flushes the buffer, so a failed last write still shows in the result.
    out.close();
    return bool(out);
}

} // namespace velmo::test
