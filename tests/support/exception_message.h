#pragma once

#include <exception>
#include <string>

namespace velmo::test {

// What a caught exception says, for a test's failure message.
inline std::string messageOf(std::exception_ptr e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    }
    return "?";
}

} // namespace velmo::test
