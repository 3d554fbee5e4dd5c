/*
 * Runs the mount and umount programs and records whether they worked, with their output as the
 * reason, so a refused mount is reported through mounted() or holds() and not thrown. The
 * destructors undo what was set up.
 */
#include "support/bind_mount.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <unistd.h>

namespace velmo::test {

BindMount::BindMount(const std::filesystem::path& from, std::filesystem::path at, bool readOnly)
    : at_(std::move(at)) {
    auto result = runCapturing({"mount", "--bind", from.string(), at_.string()});
    mounted_ = result.status == 0;
    why_ = result.output;
    if (mounted_ && readOnly) {
        // A bind mount takes its read-only flag in a second step. If that is refused, the writable
        // bind is removed again, so mounted_ never stands for a folder that can still be written.
        result = runCapturing({"mount", "-o", "remount,bind,ro", at_.string()});
        if (result.status != 0) {
            why_ = result.output;
            runCapturing({"umount", at_.string()});
            mounted_ = false;
        }
    }
}

BindMount::~BindMount() {
    if (mounted_) runCapturing({"umount", at_.string()});
}

bool BindMount::allowed() {
    static const bool allowed = [] {
        const TempDir scratch;
        return BindMount(scratch.path(), scratch.path()).mounted();
    }();
    return allowed;
}

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (::geteuid() == 0) {
        bind_ = std::make_unique<BindMount>(folder_, folder_, true);
        holds_ = bind_->mounted();
        why_ = bind_->why();
        return;
    }
    std::error_code ec;
    // Read and execute stay, so the folder can still be listed and entered.
    std::filesystem::permissions(
        folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec, ec);
    holds_ = !ec;
    why_ = ec.message();
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (bind_) return; // the bind goes with it
    std::error_code ec;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
}

} // namespace velmo::test
