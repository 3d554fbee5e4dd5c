#pragma once

// Cancels a long operation once it is under way: when a file whose name starts with a prefix
// appears anywhere below a folder (the hidden file a movie is being written to).

#include "model/flag.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace velmo::test {

class CancelWatch {
public:
    CancelWatch(std::filesystem::path folder, std::string prefix, Flag& flag)
        : thread_([this, folder = std::move(folder), prefix = std::move(prefix), &flag] {
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
              while (!stop_.on() && std::chrono::steady_clock::now() < until) {
                  std::error_code ec;
                  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
                       !ec && it != std::filesystem::recursive_directory_iterator();
                       it.increment(ec)) {
                      if (it->path().filename().string().rfind(prefix, 0) == 0) {
                          fired_.set();
                          flag.set();
                          return;
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~CancelWatch() {
        stop_.set();
        thread_.join();
    }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    bool fired() const { return fired_.on(); }

private:
    Flag stop_, fired_;
    std::thread thread_;
};

} // namespace velmo::test
