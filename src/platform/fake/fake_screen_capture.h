#pragma once

// A screen capture service for tests and the developer recording mode: a configurable list of
// displays and windows, failures on demand at each step, and streams whose samples are either
// delivered by hand or generated on a thread of their own (a moving pattern and a tone).

#include "platform/capture/screen_stream.h"
#include "platform/process/clock.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo {

class FakeScreenCapture;

class FakeScreenStream final : public ScreenStream {
public:
    FakeScreenStream(FakeScreenCapture& owner, CaptureFilter filter, StreamConfig config,
                     const Clock& clock, int generatedFps, std::exception_ptr addOutputError,
                     std::exception_ptr startError, int changingFrames = -1);
    ~FakeScreenStream() override;

    void addOutput(StreamOutput* output, StreamOutputType type) override;
    void start() override;
    void stop() override;
    StreamProgress progress() const override;

    // Hand delivery, on the calling thread (as the capture thread would).
    void deliverFrame(HostTime time, FrameStatus status = FrameStatus::complete,
                      std::vector<Rect> dirty = {});
    void deliverAudio(StreamOutputType type, const AudioSamples& samples);
    void failWith(std::exception_ptr error);

    const CaptureFilter filter;
    const StreamConfig config;
    bool started() const { return started_; }
    bool stopped() const { return stopped_; }
    int framesGenerated() const { return generated_; }

    // A frame of the stream's size whose pattern moves with n.
    static ImageBuffer pattern(int width, int height, int n);
    // A 440 Hz tone at 48 kHz starting at sample index `from`.
    static AudioSamples tone(HostTime time, int channels, int frames, std::int64_t from);

private:
    void generate();
    // Where pattern(n) differs from pattern(n - 1).
    std::vector<Rect> barMoved(int n) const;
    StreamOutput* output(StreamOutputType type);

    FakeScreenCapture& owner_;
    const Clock& clock_;
    int fps_;
    int changing_;
    std::exception_ptr addOutputError_, startError_;
    std::mutex mutex_; // guards outputs_
    std::vector<std::pair<StreamOutputType, StreamOutput*>> outputs_;
    std::atomic<bool> started_{false}, stopped_{false};
    std::atomic<int> generated_{0};
    std::thread thread_;
};

class FakeScreenCapture final : public ScreenCapture {
public:
    explicit FakeScreenCapture(const Clock& clock);

    // One display of 1280 × 800 points at scale 1 (id 1) and one window (id 7) on it.
    static ShareableContent standardContent();

    ShareableContent content() override;
    std::unique_ptr<ScreenStream> makeStream(const CaptureFilter& filter,
                                             const StreamConfig& config) override;
    bool canExcludeApplications() const override { return excludes; }
    bool desktopChoosesWindows() const override { return desktopWindows; }
    ScreenAccess screenAccess() const override { return access; }
    void setDialogParent(const std::string& handle) override { dialogParent = handle; }

    // Set up by the test before preparing.
    bool excludes = false;
    bool desktopWindows = false; // like Wayland: no windows of our own, the desktop asks
    ScreenAccess access = ScreenAccess::direct;
    std::string dialogParent; // as the last setDialogParent() left it
    ShareableContent contentValue = standardContent();
    std::exception_ptr contentError, makeError, addOutputError, startError;
    int generatedFps = 0; // 0: samples only by hand
    // Generated pictures before the screen goes still (idle frames from then on); -1: never.
    int changingFrames = -1;
    // What its streams say of their progress while running.
    std::atomic<StreamProgress> streamProgress{StreamProgress::reading};

    // The last stream made while it exists (owned by its user), else nothing.
    FakeScreenStream* lastStream() const;
    int streamsMade() const { return made_; }
    int streamsStopped() const { return stopped_; }

private:
    friend class FakeScreenStream;
    const Clock& clock_;
    mutable std::mutex mutex_; // guards last_
    FakeScreenStream* last_ = nullptr;
    std::atomic<int> made_{0}, stopped_{0};
};

} // namespace velmo
