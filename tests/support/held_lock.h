#pragma once

// Another process that holds an flock on a file or folder until it is let go: a local user who
// can read a take folder, or another program of this user saving the same take.

#include <filesystem>
#include <sys/file.h>
#include <sys/types.h>

namespace velmo::test {

class HeldLock {
public:
    // Returns once the other process holds the lock (or failed to: held() says which).
    explicit HeldLock(const std::filesystem::path& path, int operation = LOCK_EX);
    ~HeldLock(); // lets go
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return held_; }
    // Ends the other process, and with it the lock. Any thread.
    void letGo();

private:
    pid_t child_ = -1;
    bool held_ = false;
};

} // namespace velmo::test
