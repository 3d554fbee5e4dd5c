#pragma once

// The other side of the real executable's lock seam (VELMO_TEST_LOCK_SEAM): a listener that
// takes a shared lock on every lock file the program makes whose name it is asked to take, right
// as the file is made, and holds them all until it ends. As another program that can open the
// files would.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmo::test {

class LockTaker {
public:
    // Listens on `socket`; `take` chooses by the file's name.
    LockTaker(std::filesystem::path socket, std::function<bool(const std::string& name)> take);
    ~LockTaker(); // lets go of every lock
    LockTaker(const LockTaker&) = delete;
    LockTaker& operator=(const LockTaker&) = delete;

    // "VELMO_TEST_LOCK_SEAM=<socket>", for the program's environment.
    std::string environment() const;
    // The names of the files told so far, and of those locked.
    std::vector<std::string> told() const;
    std::vector<std::string> locked() const;

private:
    void serve();

    std::filesystem::path socket_;
    std::function<bool(const std::string&)> take_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    mutable std::mutex lock_; // guards the fields below
    std::vector<std::string> told_;
    std::vector<std::string> locked_;
    std::vector<int> held_;
    std::thread thread_;
};

} // namespace velmo::test
