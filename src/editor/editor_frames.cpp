// The frame under the playhead (copied, read as text, saved) and the captions as subtitle text.

#include "editor/editor_model.h"
#include "model/captions.h"
#include "model/timecode.h"
#include "model/unicode_text.h"
#include "model/velmo_error.h"
#include "model/whole_file.h"
#include "platform/files/file_destination.h"
#include "platform/files/paths.h"
#include "platform/media/picture.h"
#include "platform/process/log.h"
#include "platform/recognition/text_recognition.h"
#include "render/composition/frame_grab.h"
#include "render/preview/preview_playback.h"

#include <algorithm>
#include <utility>

namespace velmo {

namespace fs = std::filesystem;

namespace {

std::string replaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

QImage premultiplied(const QImage& image) {
    return image.format() == QImage::Format_ARGB32_Premultiplied
               ? image
               : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The view borrows the pixels, so the image must outlive it. The row stride is passed along
// because it can be larger than four bytes times the width.
BgraView viewOf(const QImage& image) {
    return {image.constBits(), image.width(), image.height(), int(image.bytesPerLine())};
}

// The frame operations end in a beep when anything fails; they hold the model weakly.
Task<void> copyFrameTo(std::weak_ptr<EditorModel> weak, EditorHost& host) {
    auto model = weak.lock();
    if (!model) co_return;
    auto grab = model->currentFrame();
    // Let go before the wait, so drawing a frame doesn't keep a closed editor alive. The grab
    // already holds its own share of the composition and copies of the rest.
    model.reset();
    std::optional<QImage> frame;
    try {
        frame = co_await grab;
    } catch (const std::exception&) {
    }
    // The editor may have gone during the wait: then there is neither a copy nor a beep.
    if (!weak.lock()) co_return;
    if (frame)
        host.copyImage(*frame);
    else
        host.beep();
}

Task<void> copyTextOf(std::weak_ptr<EditorModel> weak, EditorHost& host, MainLoop& loop) {
    auto model = weak.lock();
    if (!model) co_return;
    auto grab = model->currentFrame();
    model.reset();
    // Stays empty both when the grab or the reading throws and when no text is found, so each of
    // these ends in the same beep below.
    std::string text;
    try {
        QImage frame = co_await grab;
        OnWorker read(loop, [frame = std::move(frame)] { return EditorModel::readText(frame); });
        text = co_await read;
    } catch (const std::exception&) {
    }
    if (!weak.lock()) co_return;
    if (text.empty())
        host.beep();
    else
        host.copyText(text);
}

Task<void> writeFrame(std::weak_ptr<EditorModel> weak, EditorHost& host, MainLoop& loop,
                      fs::path to) {
    auto model = weak.lock();
    if (!model) co_return;
    auto grab = model->currentFrame();
    model.reset();
    bool written = false;
    try {
        QImage grabbed = co_await grab;
        QImage frame = premultiplied(grabbed);
        // Through a temporary file beside it: a failed write never destroys the file there.
        OnWorker write(
            loop, [frame = std::move(frame), to = std::move(to)] { writePng(to, viewOf(frame)); });
        co_await write;
        // Reached only once the worker's write has finished without throwing; a failed grab,
        // conversion or write leaves it false.
        written = true;
    } catch (const std::exception&) {
    }
    if (!written && weak.lock()) host.beep();
}

} // namespace

// Passes on the recording's shorter side, but at least 1080: 3840x2160 passes 2160, while 1280x720
// passes 1080 rather than 720.
Size EditorModel::frameSize(const Recording& recording, Aspect aspect) {
    const double own = std::min(recording.pixelSize.width, recording.pixelSize.height);
    return aspectSize(aspect, std::max(1080.0, own));
}

// A slash in the display name would be read as a folder separator, so "Team/Demo" as a still gives
// "Team-Demo.png". Other recordings also get the playhead's timecode, with its colons turned into
// full stops.
std::string EditorModel::frameFileName(const std::string& displayName, bool still,
                                       double playhead) {
    std::string name = replaced(text::withPlainSpaces(displayName), '/', '-');
    if (!still) name += " " + replaced(timecode(playhead), ':', '.');
    return name + ".png";
}

// Pausing, copying the settings and reading the time happen at the call itself; only the drawing
// waits for the returned task. An edit made after the call therefore doesn't change the picture.
Task<QImage> EditorModel::currentFrame() {
    if (playing_) pause();
    std::shared_ptr<const Composition> asset = built_.asset;
    // A copy, so the size set for this one frame leaves the preview's own settings alone.
    VideoComposition video = video_;
    video.renderSize = frameSize(*recording_, edit_.style.aspect);
    const double at = player_->currentTime();
    // Captures nothing on purpose: the lambda object is gone after this statement, while by-value
    // parameters live in the coroutine for as long as it runs. Only the loop is held by reference
    // and must outlive the task.
    return [](MainLoop& loop, std::shared_ptr<const Composition> composition,
              VideoComposition frame, double seconds) -> Task<QImage> {
        // Thrown inside the coroutine, so it surfaces at the caller's co_await, within its try
        // block, and not at the call to currentFrame(), which stands outside it.
        if (!composition) throw VelmoError("This frame couldn't be drawn.");
        // Decoders and a renderer of its own, on a worker: the preview keeps going meanwhile.
        OnWorker grab(loop, [&] { return grabFrame(*composition, frame, seconds); });
        // The worker's lambda refers to this coroutine's parameters; awaiting it here keeps them
        // alive until the drawing is done.
        co_return co_await grab;
    }(services_.loop, std::move(asset), std::move(video), at);
}

void EditorModel::copyFrame() {
    spawn(copyFrameTo(weak_from_this(), services_.host));
}

void EditorModel::copyText() {
    spawn(copyTextOf(weak_from_this(), services_.host, services_.loop));
}

void EditorModel::saveFrame() {
    EditorHost::SaveChoice choice;
    choice.title = localized("Save Frame");
    choice.suggestedName =
        frameFileName(project_->displayName(), recording_->isStill(), clock_.time());
    choice.filter = localized("PNG image") + " (*.png)";
    choice.folder = paths::picturesDir();
    services_.host.chooseSaveFile(choice, [weak =
                                               weak_from_this()](std::optional<fs::path> chosen) {
        // The dialog answers later, when the editor may already be closed; a cancelled dialog
        // gives no path. Nothing is drawn in either case.
        auto model = weak.lock();
        if (!model || !chosen) return;
        // Refused before the frame is drawn; a failure here ends in the beep like any other.
        try {
            checkFileDestination(*chosen,
                                 FileDestination::ofTake("frame", "Frame.png",
                                                         model->project_->folder(), model->edit_));
        } catch (const VelmoError& e) {
            syslog::error("editor", e.what());
            model->services_.host.beep();
            return;
        }
        spawn(writeFrame(weak, model->services_.host, model->services_.loop, std::move(*chosen)));
    });
}

// Uses no model state, so copyTextOf can run it on a worker. Lines are joined by single newlines
// with none at the end, and an image without text gives an empty string.
std::string EditorModel::readText(const QImage& image) {
    // Named so that it outlives the view, which only points into its pixels.
    const QImage pixels = premultiplied(image);
    std::string text;
    for (const std::string& line : recognizeTextLines(viewOf(pixels))) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

std::string EditorModel::srt() const {
    return Captions::srt(edit_.captions, fullMap());
}

std::string EditorModel::vtt() const {
    return Captions::vtt(edit_.captions, fullMap());
}

namespace {
// "%1" does two jobs: it takes the reason when a failure is shown, and it marks where
// subtitleFailureStart() cuts the sentence.
constexpr const char* kSubtitleFailure = textKey("Couldn't save the subtitles: %1");

// The failure's sentence up to the reason, so a later success can tell it apart.
std::string subtitleFailureStart() {
    const std::string sentence = localized(kSubtitleFailure);
    // The English text gives "Couldn't save the subtitles: ". A translation without "%1" is kept
    // whole, since substr then takes everything to the end.
    return sentence.substr(0, sentence.find("%1"));
}
} // namespace

void EditorModel::saveSubtitles(bool webVtt) {
    const std::string extension = webVtt ? "vtt" : "srt";
    EditorHost::SaveChoice choice;
    choice.title = localized("Save Subtitles");
    choice.suggestedName = project_->folder().filename().string() + "." + extension;
    choice.filter = webVtt ? localized("WebVTT subtitles") + " (*.vtt)"
                           : localized("SubRip subtitles") + " (*.srt)";
    services_.host.chooseSaveFile(
        choice, [weak = weak_from_this(), webVtt](std::optional<fs::path> chosen) {
            auto model = weak.lock();
            if (!model || !chosen) return;
            try {
                checkFileDestination(
                    *chosen, FileDestination::ofTake("subtitles", webVtt ? "Demo.vtt" : "Demo.srt",
                                                     model->project_->folder(), model->edit_));
                // The text is made here and not when the dialog opened, so it follows the captions
                // and cuts as they are when the path arrives.
                writeFileAtomically(*chosen, webVtt ? model->vtt() : model->srt());
            } catch (const std::exception& e) {
                model->setTranscriptionError(localized(kSubtitleFailure, {e.what()}));
                return;
            }
            const auto& shown = model->transcriptionError();
            // The same message field also carries transcription failures. Only a message that
            // begins like a subtitle failure is cleared; the others stay on show.
            if (shown && shown->starts_with(subtitleFailureStart()))
                model->setTranscriptionError(std::nullopt);
        });
}

} // namespace velmo
