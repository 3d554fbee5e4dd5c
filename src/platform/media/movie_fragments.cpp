#include "platform/media/movie_fragments.h"

#include "model/velmo_error.h"

#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

namespace velmo {
namespace {

std::uint64_t bigEndian(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Where the file's last whole fragment ends; none when it is no fragmented movie or a box
// doesn't read.
std::optional<std::uint64_t> wholeEnd(const std::filesystem::path& movie, std::uint64_t size) {
    std::ifstream in(movie, std::ios::binary);
    if (!in) return std::nullopt;
    std::uint64_t at = 0, whole = 0;
    bool fragmented = false, inFragment = false;
    while (at + 8 <= size) {
        std::array<unsigned char, 16> head{};
        in.seekg(std::streamoff(at));
        if (!in.read(reinterpret_cast<char*>(head.data()), 8)) return std::nullopt;
        std::uint64_t length = bigEndian(head.data(), 4);
        std::uint64_t header = 8;
        if (length == 1) {
            if (at + 16 > size) break; // a header cut short
            if (!in.read(reinterpret_cast<char*>(head.data() + 8), 8)) return std::nullopt;
            length = bigEndian(head.data() + 8, 8);
            header = 16;
        } else if (length == 0) {
            length = size - at; // the last box, to the end of the file
        }
        if (length < header) return std::nullopt;
        if (length > size - at) break; // written in part
        const bool moof = std::memcmp(head.data() + 4, "moof", 4) == 0;
        const bool mdat = std::memcmp(head.data() + 4, "mdat", 4) == 0;
        at += length;
        if (moof) {
            fragmented = inFragment = true;
        } else if (mdat && inFragment) {
            inFragment = false;
            whole = at;
        } else if (!inFragment) {
            whole = at;
        }
    }
    if (!fragmented) return std::nullopt;
    return whole;
}

} // namespace

std::int64_t cutToWholeFragments(const std::filesystem::path& movie) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(movie, ec);
    if (ec) return 0;
    const auto whole = wholeEnd(movie, size);
    if (!whole || *whole >= size) return 0;
    std::filesystem::resize_file(movie, *whole, ec);
    if (ec)
        throw VelmoError("The movie “" + movie.filename().string() +
                         "” couldn't be cut back to its last whole part.");
    return std::int64_t(size - *whole);
}

} // namespace velmo
