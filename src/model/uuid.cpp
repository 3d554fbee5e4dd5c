/*
 * Makes, reads and writes 16-byte identifiers; text and bytes keep the same order, so parse()
 * turns what string() wrote back into an equal value.
 */
#include "model/uuid.h"

#include <mutex>
#include <random>

namespace velmo {

Uuid Uuid::random() {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    Uuid uuid;
    {
        // Each draw changes the engine all callers share, so threads take turns; the rest works on
        // a local value.
        std::lock_guard lock(mutex);
        for (int i = 0; i < 2; ++i) {
            std::uint64_t word = engine();
            for (int b = 0; b < 8; ++b) uuid.bytes_[i * 8 + b] = std::uint8_t(word >> (8 * b));
        }
    }
    // The version goes in the high half of byte 6 (0xAB becomes 0x4B), the variant in the top two
    // bits of byte 8 (0xFF becomes 0xBF).
    uuid.bytes_[6] = std::uint8_t((uuid.bytes_[6] & 0x0F) | 0x40);
    uuid.bytes_[8] = std::uint8_t((uuid.bytes_[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // With four dashes this leaves exactly 32 digits, so nibble / 2 stays within 0 to 15.
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    int nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return std::nullopt;
        // The high half comes first: "4b" gives 0x40, then 0x4B.
        uuid.bytes_[nibble / 2] = std::uint8_t(uuid.bytes_[nibble / 2] | (nibble % 2 ? v : v << 4));
        ++nibble;
    }
    return uuid;
}

std::string Uuid::string() const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[bytes_[i] >> 4]);
        out.push_back(hex[bytes_[i] & 0x0F]);
    }
    return out;
}

bool Uuid::isNil() const {
    for (auto b : bytes_)
        if (b) return false;
    return true;
}

} // namespace velmo
