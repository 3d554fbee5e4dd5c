#pragma once

// A still of a take's screen at the time its editor opens, for the preview to show until the
// player's first frame: opening a long take on a busy machine otherwise shows a black box for
// seconds. It is read on a worker through the take's open folder as soon as the editor is asked
// for, and belongs to that one opening, so it can never show in another take's editor.
//
// Threads: main thread; the read runs on Qt's shared pool and lands on the main thread.

#include "model/project.h"

#include <QImage>
#include <functional>
#include <memory>

namespace velmo::ui {

class PreviewPoster {
public:
    // Starts reading the still of `take`, fitted into `maxSide` × `maxSide` pixels; nothing
    // when the take's folder can't be opened.
    static std::shared_ptr<PreviewPoster> load(const Project& take, int maxSide);

    PreviewPoster() = default;
    PreviewPoster(const PreviewPoster&) = delete;
    PreviewPoster& operator=(const PreviewPoster&) = delete;

    // Null until the still has arrived, and when it can't be read.
    const QImage& image() const { return image_; }
    // Runs once the still has arrived (not when it can't be read); replaces any earlier one.
    void onArrived(std::function<void()> arrived) { arrived_ = std::move(arrived); }

private:
    QImage image_;
    std::function<void()> arrived_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo::ui
