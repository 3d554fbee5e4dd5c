#include "render/composition/export_name.h"

#include "model/velmo_error.h"
#include "platform/files/file_placement.h"

#include <system_error>

namespace velmo {

namespace {

// Room kept for " 99999" and an extension such as ".mp4".
constexpr std::size_t kMaxBaseBytes = 255 - 6 - 8;
constexpr int kMaxNumber = 99999;

std::string numbered(const std::string& base, int n, const std::string& ext) {
    return n < 2 ? base + ext : base + " " + std::to_string(n) + ext;
}

// Length of the UTF-8 sequence starting with byte c (1 for stray bytes).
std::size_t sequenceLength(unsigned char c) {
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2) return 2;
    return 1;
}

// Marks that reorder how the name reads (U+202E shows "gpj.mp4" as "4pm.jpg") or break it into
// lines: ALM, LRM, RLM, the embeddings and overrides, the isolates, the line and paragraph
// separators.
bool isDirectionControl(std::string_view piece) {
    if (piece == "\u061C") return true;
    if (piece.size() != 3 || piece[0] != '\xE2') return false;
    const auto b1 = static_cast<unsigned char>(piece[1]);
    const auto b2 = static_cast<unsigned char>(piece[2]);
    if (b1 == 0x80) return b2 == 0x8E || b2 == 0x8F || (b2 >= 0xA8 && b2 <= 0xAE);
    return b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9;
}

} // namespace

std::string exportBaseName(std::string_view displayName) {
    std::string out;
    for (std::size_t i = 0; i < displayName.size();) {
        const auto c = static_cast<unsigned char>(displayName[i]);
        std::size_t n = std::min(sequenceLength(c), displayName.size() - i);
        std::string_view piece = displayName.substr(i, n);
        i += n;
        if (c < 0x20 || c == 0x7F) continue;                                 // C0 controls, DEL
        if (c == 0xC2 && n == 2 && (unsigned char)piece[1] < 0xA0) continue; // C1 controls
        if (isDirectionControl(piece)) continue;
        if (piece == "/") piece = "-";
        if (piece == ":") piece = ".";
        if (out.size() + piece.size() > kMaxBaseBytes) break;
        out += piece;
    }
    // A leading dot would hide the movie (and "." or ".." would name a folder); a leading dash
    // would read as an option to the commands the file is handed to.
    out.erase(0, out.find_first_not_of(".-"));
    if (out.empty()) out = "Untitled";
    return out;
}

std::filesystem::path placeUnderFreeName(const std::filesystem::path& file,
                                         const std::filesystem::path& folder,
                                         const std::string& base, const std::string& ext) {
    for (int n = 1; n <= kMaxNumber; ++n) {
        const auto target = folder / numbered(base, n, ext);
        if (moveWithoutReplacing(file, target)) return target;
    }
    throw VelmoError("Couldn't find a free name for the export.");
}

std::filesystem::path freeName(const std::filesystem::path& folder, const std::string& base,
                               const std::string& ext) {
    for (int n = 1; n <= kMaxNumber; ++n) {
        const auto target = folder / numbered(base, n, ext);
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) return target;
    }
    return folder / numbered(base, kMaxNumber, ext);
}

} // namespace velmo
