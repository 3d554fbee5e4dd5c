/*
 * Applies environment entries in the constructor and undoes them in the destructor.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace velmo::test {

ScopedEnv::ScopedEnv(const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
        auto eq = entry.find('=');
        auto name = entry.substr(0, eq);
        const char* old = std::getenv(name.c_str());
        // Copied before setenv, which may overwrite the text `old` points to; nullopt marks a name
        // that was unset.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), eq == std::string::npos ? "" : entry.c_str() + eq + 1, 1);
    }
}

ScopedEnv::~ScopedEnv() {
    // Newest first: after A=1, A=2 this puts back 1, then the original value.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

} // namespace velmo::test
