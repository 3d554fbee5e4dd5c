/*
 * Produces screen streams that pass pictures and sound to registered outputs, either when a test
 * calls the delivery methods or from a generator thread started by start(). Both ways go through
 * deliverFrame() and deliverAudio(), which look up the output for each sample. A stream keeps a
 * reference to the capture that made it, reports its stop there and clears itself from last_ when
 * destroyed, so the capture must outlive its streams.
 */
#include "platform/fake/fake_screen_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace velmo {

FakeScreenStream::FakeScreenStream(FakeScreenCapture& owner, CaptureFilter f, StreamConfig c,
                                   const Clock& clock, int generatedFps,
                                   std::exception_ptr addOutputError, std::exception_ptr startError,
                                   int changingFrames)
    : filter(std::move(f)), config(std::move(c)), owner_(owner), clock_(clock), fps_(generatedFps),
      changing_(changingFrames), addOutputError_(addOutputError), startError_(startError) {}

FakeScreenStream::~FakeScreenStream() {
    // The generator thread uses this object's members, so it has to be joined before they go.
    // last_ is cleared only if no newer stream has taken it over.
    stop();
    std::lock_guard lock(owner_.mutex_);
    if (owner_.last_ == this) owner_.last_ = nullptr;
}

void FakeScreenStream::addOutput(StreamOutput* out, StreamOutputType type) {
    if (addOutputError_) std::rethrow_exception(addOutputError_);
    std::lock_guard lock(mutex_);
    outputs_.emplace_back(type, out);
}

void FakeScreenStream::start() {
    if (startError_) std::rethrow_exception(startError_);
    started_ = true;
    if (fps_ > 0) thread_ = std::thread([this] { generate(); });
}

void FakeScreenStream::stop() {
    // The exchange lets a stream count as stopped once at most, however often stop() is called,
    // and one that was never started doesn't count.
    if (!stopped_.exchange(true) && started_) ++owner_.stopped_;
    // Joined before mutex_ is taken, because the generator thread locks it in output() and would
    // otherwise never finish. For the same reason stop() can't be called from a callback on that
    // thread.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    outputs_.clear();
}

StreamOutput* FakeScreenStream::output(StreamOutputType type) {
    std::lock_guard lock(mutex_);
    // The first output added for a type gets its samples; a second one for the same type gets
    // none.
    for (auto& [t, out] : outputs_)
        if (t == type) return out;
    return nullptr;
}

ImageBuffer FakeScreenStream::pattern(int width, int height, int n) {
    return ImageBuffer::make(width, height, [&](std::uint8_t* data, int stride) {
        // The bar is 16 pixels wide, moves 4 per picture and wraps: at width 1280, picture 319
        // starts at 1276 and shows 4 columns, and picture 320 starts at 0 again.
        int bar = (n * 4) % std::max(1, width);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                bool lit = x >= bar && x < bar + 16;
                row[x * 4 + 0] = lit ? 255 : static_cast<std::uint8_t>(y * 255 / height);
                row[x * 4 + 1] = lit ? 255 : static_cast<std::uint8_t>(x * 255 / width);
                row[x * 4 + 2] = lit ? 255 : 64;
                row[x * 4 + 3] = 255;
            }
        }
    });
}

AudioSamples FakeScreenStream::tone(HostTime time, int channels, int frames, std::int64_t from) {
    AudioSamples s;
    s.time = time;
    s.channels = channels;
    s.frames = frames;
    s.planes.assign(1, std::vector<std::uint8_t>(static_cast<std::size_t>(frames) * channels * 4));
    auto* out = reinterpret_cast<float*>(s.planes[0].data());
    for (int i = 0; i < frames; ++i) {
        // Counting from `from` rather than from 0 keeps the wave unbroken between chunks.
        float v = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440 * (from + i) / 48000.0));
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = v;
    }
    return s;
}

std::vector<Rect> FakeScreenStream::barMoved(int n) const {
    // The same minimum of 2 as in deliverFrame(), so the rectangles fit the picture drawn there.
    const double width = std::max(2, config.width), height = std::max(2, config.height);
    if (n == 0) return {{{0, 0}, {width, height}}};
    // Where the bar of pattern() was and is: a writer converts only the changed parts.
    std::vector<Rect> changed;
    // For n = 1 this gives the columns 0 to 16 and 4 to 20; they may overlap. At the right edge
    // the rectangle is cut to the picture.
    for (int i : {n - 1, n}) {
        const double x = (i * 4) % static_cast<int>(width);
        changed.push_back({{x, 0}, {std::min(16.0, width - x), height}});
    }
    return changed;
}

StreamProgress FakeScreenStream::progress() const {
    return stopped_ ? StreamProgress::stopped : owner_.streamProgress.load();
}

void FakeScreenStream::deliverFrame(HostTime time, FrameStatus status, std::vector<Rect> dirty) {
    auto* out = output(StreamOutputType::screen);
    if (!out || stopped_) return;
    CapturedFrame f;
    f.time = time;
    f.status = status;
    // Only complete frames carry a picture and advance generated_, so idle ones leave the pattern
    // where it was.
    if (status == FrameStatus::complete)
        f.image = pattern(std::max(2, config.width), std::max(2, config.height), generated_++);
    f.dirtyRects = std::move(dirty);
    out->screenFrame(f);
}

void FakeScreenStream::deliverAudio(StreamOutputType type, const AudioSamples& samples) {
    if (auto* out = output(type); out && !stopped_) out->audio(type, samples);
}

void FakeScreenStream::failWith(std::exception_ptr error) {
    if (auto* out = output(StreamOutputType::screen)) out->streamFailed(error);
}

void FakeScreenStream::generate() {
    const auto period = std::chrono::nanoseconds(kNanosPerSecond / fps_);
    // Pacing follows the steady clock while clock_ only stamps the samples, so the thread runs in
    // real time even on a fake clock. Adding the period to a fixed deadline keeps delays from
    // building up.
    auto next = std::chrono::steady_clock::now();
    std::int64_t sample = 0;
    while (!stopped_) {
        HostTime now = clock_.now();
        // With changing_ at 3, pictures 0, 1 and 2 are delivered and idle frames follow; a
        // negative value never goes still.
        if (changing_ < 0 || generated_ < changing_)
            deliverFrame(now, FrameStatus::complete, barMoved(generated_));
        else
            deliverFrame(now, FrameStatus::idle);
        int frames = 48000 / fps_;
        if (config.capturesAudio)
            deliverAudio(StreamOutputType::systemAudio, tone(now, 2, frames, sample));
        if (config.captureMicrophone)
            deliverAudio(StreamOutputType::microphone, tone(now, 1, frames, sample));
        // At 30 pictures a second each chunk has 1600 frames, so the second starts at sample 1600.
        sample += frames;
        next += period;
        std::this_thread::sleep_until(next);
    }
}

FakeScreenCapture::FakeScreenCapture(const Clock& clock) : clock_(clock) {}

ShareableContent FakeScreenCapture::standardContent() {
    ShareableContent c;
    c.displays.push_back({1, "Fake display", {{0, 0}, {1280, 800}}, 1, std::nullopt});
    c.windows.push_back({7, {{100, 100}, {641, 481}}, 0, 4242, "org.example.editor", "Editor"});
    c.applications.push_back({4242, "org.example.editor", "Editor"});
    return c;
}

FakeScreenStream* FakeScreenCapture::lastStream() const {
    std::lock_guard lock(mutex_);
    return last_;
}

ShareableContent FakeScreenCapture::content() {
    if (contentError) std::rethrow_exception(contentError);
    return contentValue;
}

std::unique_ptr<ScreenStream> FakeScreenCapture::makeStream(const CaptureFilter& filter,
                                                            const StreamConfig& config) {
    if (makeError) std::rethrow_exception(makeError);
    // The stream takes its settings and errors now; changing those fields later affects only later
    // streams. streamProgress is the exception, as a running stream reads it from here each time.
    auto stream = std::make_unique<FakeScreenStream>(*this, filter, config, clock_, generatedFps,
                                                     addOutputError, startError, changingFrames);
    std::lock_guard lock(mutex_);
    last_ = stream.get();
    ++made_;
    return stream;
}

} // namespace velmo
