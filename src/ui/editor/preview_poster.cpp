#include "ui/editor/preview_poster.h"

#include "app/take_media.h"
#include "editor/editor_model.h"
#include "ui/kit/off_main_thread.h"

#include <optional>

namespace velmo::ui {

std::shared_ptr<PreviewPoster> PreviewPoster::load(const Project& take, int maxSide) {
    FolderHandle folder;
    try {
        // The folder the editor itself works through.
        folder = take.folderHandle();
    } catch (const std::exception&) {
        return nullptr;
    }
    auto poster = std::make_shared<PreviewPoster>();
    const double side = maxSide;
    runOffMainThread(
        poster->alive_,
        [folder = std::move(folder), at = EditorModel::openingTime(take), side] {
            std::optional<QImage> still;
            if (auto frame = takeFrame(folder, at, Size{side, side}))
                still = QImage(frame->data(), frame->width(), frame->height(), frame->stride(),
                               QImage::Format_ARGB32_Premultiplied)
                            .copy();
            return still;
        },
        [raw = poster.get()](std::optional<QImage> still) {
            if (!still || still->isNull()) return;
            raw->image_ = std::move(*still);
            if (raw->arrived_) raw->arrived_();
        });
    return poster;
}

} // namespace velmo::ui
