#include "render/scene/overlay_pictures.h"

#include "model/string_table.h"
#include "platform/files/paths.h"
#include "render/scene/picture_file.h"

#include <sys/stat.h>
#include <system_error>

namespace velmo::overlay_pictures {

namespace fs = std::filesystem;

fs::path logoFolder() {
    return paths::dataDir() / "Logos";
}

fs::path backgroundFolder() {
    return paths::dataDir() / "Backgrounds";
}

fs::path calloutFolder() {
    return paths::dataDir() / "Images";
}

std::optional<fs::path> inside(const fs::path& root, const fs::path& file) {
    if (root.empty() || file.empty()) return std::nullopt;
    std::error_code error;
    const fs::path base = fs::canonical(root, error);
    if (error) return std::nullopt;
    const fs::path resolved = fs::canonical(file.is_absolute() ? file : root / file, error);
    if (error) return std::nullopt;
    // Component by component, so "/a/bc" is not taken for a file inside "/a/b".
    auto b = base.begin();
    auto r = resolved.begin();
    for (; b != base.end(); ++b, ++r)
        if (r == resolved.end() || *r != *b) return std::nullopt;
    if (r == resolved.end()) return std::nullopt; // the folder itself
    return resolved;
}

std::optional<std::string> problem(const fs::path& root, const fs::path& file) {
    const auto path = inside(root, file);
    if (path) return pictureProblem(*path);
    // Only looked at, never read: a shared take can't make us show a file from elsewhere.
    std::error_code error;
    if (file.empty() || !fs::exists(file.is_absolute() ? file : root / file, error))
        return localized("The picture can't be found.");
    return localized("Only the copies Brisora Recorder keeps in “%1” are read, and this picture "
                     "lies elsewhere. Choose it again to use it.",
                     {root.string()});
}

std::string stamp(const fs::path& root, const fs::path& file) {
    const auto path = inside(root, file);
    struct stat status {};
    if (!path || ::stat(path->c_str(), &status) != 0) return "gone";
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

SharedImage load(RenderCache& cache, const std::string& key, const fs::path& root,
                 const fs::path& file) {
    // Looked at each time: a picture deleted or replaced since it was kept is not drawn as it
    // was, so the preview leaves out what an export leaves out.
    const std::string kept = stamp(root, file);
    if (kept == "gone") return {};
    const Layer layer = cache.sprite(key + "|" + kept, [&]() -> Layer {
        const auto path = inside(root, file);
        auto picture = path ? loadPictureFile(*path) : std::nullopt;
        if (!picture) return {};
        SharedImage image = held(std::move(*picture));
        return {image, QRectF(QPointF(0, 0), QSizeF(image->size()))};
    });
    return layer.empty() ? SharedImage() : layer.image;
}

SharedImage loadInTake(RenderCache& cache, const FolderHandle& take, const std::string& relative) {
    // Keyed by the folder too: two takes' "cursors/0.png" are two pictures.
    const FolderHandle::Identity folder = take.identity();
    const std::string key = "take:" + std::to_string(folder.device) + ":" +
                            std::to_string(folder.inode) + ":" + relative;
    const Layer layer = cache.sprite(key, [&]() -> Layer {
        auto picture = loadPictureFile(take, relative);
        if (!picture) return {};
        SharedImage image = held(std::move(*picture));
        return {image, QRectF(QPointF(0, 0), QSizeF(image->size()))};
    });
    return layer.empty() ? SharedImage() : layer.image;
}

} // namespace velmo::overlay_pictures
