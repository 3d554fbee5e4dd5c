#include "platform/sound/audio_output.h"

#include "model/velmo_error.h"

#include <algorithm>
#include <mutex>

namespace velmo {

namespace {

// Hears what is written at the pace of the clock, from a queue of fixed length.
class NullAudioOutput final : public AudioOutput {
public:
    NullAudioOutput(Clock& clock, double buffer)
        : clock_(clock), capacity_(std::max<std::int64_t>(1, std::int64_t(buffer * 48000))) {}

    std::int64_t writable() override {
        std::lock_guard lock(mutex_);
        return capacity_ - (written_ - std::int64_t(heardLocked()));
    }
    std::int64_t write(const float*, std::int64_t frames) override {
        std::lock_guard lock(mutex_);
        const std::int64_t room = capacity_ - (written_ - std::int64_t(heardLocked()));
        const std::int64_t taken = std::clamp<std::int64_t>(frames, 0, room);
        // A queue that ran dry restarts from what is written now, as a sound card does.
        if (playing_ && heardLocked() >= double(written_)) rebase(double(written_));
        written_ += taken;
        return taken;
    }
    std::int64_t writtenFrames() const override {
        std::lock_guard lock(mutex_);
        return written_;
    }
    double heardFrames() const override {
        std::lock_guard lock(mutex_);
        return heardLocked();
    }
    void setPlaying(bool playing) override {
        std::lock_guard lock(mutex_);
        if (playing == playing_) return;
        rebase(heardLocked());
        playing_ = playing;
    }
    void flush() override {
        std::lock_guard lock(mutex_);
        written_ = 0;
        rebase(0);
    }
    bool healthy() const override { return true; }

private:
    double heardLocked() const {
        if (!playing_) return base_;
        const double run = toSeconds(clock_.now() - since_) * 48000.0;
        return std::min(base_ + std::max(run, 0.0), double(written_));
    }
    void rebase(double heard) {
        base_ = heard;
        since_ = clock_.now();
    }

    Clock& clock_;
    const std::int64_t capacity_;
    mutable std::mutex mutex_; // guards the fields below
    std::int64_t written_ = 0;
    double base_ = 0; // frames heard at since_
    HostTime since_ = 0;
    bool playing_ = false;
};

} // namespace

std::unique_ptr<AudioOutput> makeNullAudioOutput(Clock& clock, double buffer) {
    return std::make_unique<NullAudioOutput>(clock, buffer);
}

std::unique_ptr<AudioOutput> makeAudioOutput() {
    try {
        return makeServerAudioOutput();
    } catch (const VelmoError&) {
        // No sound server: preview plays silently, keeping time on the monotonic clock.
        return makeNullAudioOutput(Clock::monotonic());
    }
}

} // namespace velmo
