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

} // namespace

void CaptureSetup::loadPreview() {
    auto generation = ++previewGeneration_;
    auto placeholder = choices_.mode == CaptureMode::window ? PreviewBox::Placeholder::window
                       : choices_.mode == CaptureMode::area ? PreviewBox::Placeholder::area
                                                            : PreviewBox::Placeholder::display;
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
                        // A newer request replaced this one meanwhile.
                        if (generation != previewGeneration_) return;
                        preview_->showStill(imageOf(image), placeholder);
                    }));
}

} // namespace velmo::ui
