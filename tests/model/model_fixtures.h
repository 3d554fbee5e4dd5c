#pragma once

// Small helpers shared by the take-model tests.

#include "model/json.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmo::test {

inline const std::string kId1 = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
inline const std::string kId2 = "11111111-2222-4333-8444-555555555555";

// The keys of an encoded object, in written order.
inline std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items())
        keys.push_back(key);
    return keys;
}

// text with the first `from` replaced by `to`; fails the test when `from` is missing.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) return text;
    return text.replace(at, from.size(), to);
}

} // namespace velmo::test
