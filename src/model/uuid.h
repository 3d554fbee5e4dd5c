#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// A v4 UUID; written in the 36-character upper-case form, read in either case.
class Uuid {
public:
    Uuid() = default; // all zero
    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    bool isNil() const;

    auto operator<=>(const Uuid&) const = default;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace velmo
