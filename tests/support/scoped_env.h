#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmo::test {

// Sets environment entries ("NAME=value") for this process and puts back the earlier values
// when destroyed.
class ScopedEnv {
public:
    explicit ScopedEnv(const std::vector<std::string>& entries);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace velmo::test
