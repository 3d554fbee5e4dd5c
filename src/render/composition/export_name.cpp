#include "render/composition/export_name.h"

#include "model/unicode_text.h"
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

} // namespace

std::string exportBaseName(std::string_view displayName) {
    const std::string name = text::withPlainSpaces(text::withoutDirectionControls(displayName));
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        std::size_t n = std::min(sequenceLength(c), name.size() - i);
        std::string_view piece = std::string_view(name).substr(i, n);
        i += n;
        if (c < 0x20 || c == 0x7F) continue;                                 // C0 controls, DEL
        if (c == 0xC2 && n == 2 && (unsigned char)piece[1] < 0xA0) continue; // C1 controls
        if (piece == "/") piece = "-";
        if (piece == ":") piece = ".";
        if (out.size() + piece.size() > kMaxBaseBytes) break;
        out += piece;
    }
    // A leading dot would hide the movie (and "." or ".." would name a folder); a leading dash
    // would read as an option to the commands the file is handed to.
    out.erase(0, out.find_first_not_of(".-"));
    if (out.empty()) out = localized("Untitled");
    return out;
}

std::filesystem::path placeUnderFreeName(const std::filesystem::path& file,
                                         const std::filesystem::path& folder,
                                         const std::string& base, const std::string& ext) {
    const FolderHandle open = FolderHandle::open(folder);
    return folder / placeUnderFreeName(open, file.filename().string(), base, ext).filename();
}

std::filesystem::path placeUnderFreeName(const FolderHandle& folder, const std::string& name,
                                         const std::string& base, const std::string& ext) {
    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::string target = numbered(base, n, ext);
        if (moveWithoutReplacing(folder, name, target)) return folder.path() / target;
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
