// The new-recording sheet's preview box: a still of what would be recorded, or the camera.

#include "capture/recorder.h"
#include "platform/process/task.h"
#include "ui/kit/i18n.h"
#include "ui/recording/capture_setup.h"
#include "ui/recording/setup_views.h"
#include "ui/shell/recording_actions.h"

namespace velmo::ui {

namespace {

// A still of the source for the preview box; empty when it can't be taken.
Task<void> stillInto(Recorder& recorder, RecordOptions::Source source,
                     std::function<void(ImageBuffer)> done) {
    ImageBuffer image;
    try {
        auto still = recorder.capture(source, false);
        image = co_await still;
    } catch (const std::exception&) {
    }
    done(std::move(image));
}

// The source's picture as it changes, into `shown`; `started` gets the watch, none where the
// capture can't follow the screen (the still stays then).
Task<void> watchInto(Recorder& recorder, RecordOptions::Source source,
                     std::function<void(const ImageBuffer&)> shown,
                     std::function<void(std::unique_ptr<ScreenWatch>)> started) {
    std::unique_ptr<ScreenWatch> watch;
    try {
        auto watching = recorder.watch(source, false, std::move(shown));
        watch = co_await watching;
    } catch (const std::exception&) {
    }
    started(std::move(watch));
}

PreviewBox::Placeholder placeholderOf(CaptureMode mode) {
    return mode == CaptureMode::window ? PreviewBox::Placeholder::window
           : mode == CaptureMode::area ? PreviewBox::Placeholder::area
                                       : PreviewBox::Placeholder::display;
}

} // namespace

void CaptureSetup::loadPreview() {
    auto generation = ++previewGeneration_;
    previewWatch_.reset();
    livePreview_ = false;
    auto placeholder = placeholderOf(choices_.mode);
    if (choices_.mode == CaptureMode::camera) {
        preview_->showCamera(monitor_ ? imageOf(monitor_->preview()) : QImage(),
                             monitor_ && monitor_->cameraRunning());
        return;
    }
    bool screenOK = !report_ || report_->screen.usable();
    auto source = choices_.source();
    // Where the desktop shares the screen (Wayland), opening the sheet starts no cast: a cast
    // may have it ask which screen to share, also with a kept choice it no longer knows.
    if (screenOK && source && source->kind != RecordOptions::Source::Kind::window &&
        actions_.recorder().screenAccess() != ScreenAccess::direct) {
        preview_->showStill({}, placeholder,
                            i18n("Your desktop shares the screen only when you record, so "
                                 "there is no preview here."));
        return;
    }
    preview_->showStill({}, placeholder);
    if (!screenOK || !source) return;
    std::weak_ptr<bool> alive = alive_;
    spawn(stillInto(actions_.recorder(), *source,
                    [this, alive, generation, placeholder](ImageBuffer image) {
                        if (alive.expired()) return;
                        ++stills_;
                        // A newer request replaced this one meanwhile, or the live picture
                        // came first.
                        if (generation != previewGeneration_ || livePreview_) return;
                        preview_->showStill(imageOf(image), placeholder);
                    }));
    followPreview();
}

void CaptureSetup::followPreview() {
    // A window or an area shows a program that paints late, or changes, as it is.
    const auto source = choices_.source();
    using Kind = RecordOptions::Source::Kind;
    if (previewWatch_ || !isVisible() || !source ||
        (source->kind != Kind::window && source->kind != Kind::area) ||
        (report_ && !report_->screen.usable()))
        return;
    const auto generation = previewGeneration_;
    const auto placeholder = placeholderOf(choices_.mode);
    std::weak_ptr<bool> alive = alive_;
    spawn(watchInto(
        actions_.recorder(), *source,
        [this, alive, generation, placeholder](const ImageBuffer& image) {
            if (alive.expired() || generation != previewGeneration_ || image.isNull()) return;
            livePreview_ = true;
            preview_->showStill(imageOf(image), placeholder);
        },
        [this, alive, generation](std::unique_ptr<ScreenWatch> watch) {
            // Kept only while the sheet shows this source.
            if (alive.expired() || generation != previewGeneration_ || !isVisible()) return;
            previewWatch_ = std::move(watch);
        }));
}

} // namespace velmo::ui
