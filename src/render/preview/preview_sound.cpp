/*
 * Feeds the audio output from a thread of its own and derives the item time from the frames heard.
 * start(), setRunning() and setVolumes() only record a request under mutex_ and wake the thread;
 * loop() takes it over, then builds the mix and fills the queue without holding the lock. A
 * generation counter ties the two sides: start() raises it, loop() copies it to applied_ once the
 * new sound is queued, and until the two match time() answers with the requested start.
 */
#include "render/preview/preview_sound.h"

#include "model/velmo_error.h"
#include "platform/sound/audio_stretch.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velmo {

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kChunk = 1024; // ~21 ms: a mute or volume change is heard after at most this

} // namespace

PreviewSound::PreviewSound(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {
    thread_ = std::thread([this] { loop(); });
}

PreviewSound::~PreviewSound() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PreviewSound::start(std::vector<AudioMixdown::Lane> lanes, double duration, double from,
                         double rate, bool running) {
    {
        std::lock_guard lock(mutex_);
        request_.generation++;
        request_.lanes = std::move(lanes);
        // Made non-negative first, because the clamp of the start needs an upper bound of at least
        // 0.
        request_.duration = std::max(duration, 0.0);
        request_.from = std::clamp(from, 0.0, request_.duration);
        request_.rate = rate > 0 ? rate : 1.0;
        request_.running = running;
        // A volume change still waiting was in the order of the old lanes, so it must not reach
        // the new mix.
        volumesChanged_ = false;
    }
    wake_.notify_all();
}

void PreviewSound::setRunning(bool running) {
    {
        std::lock_guard lock(mutex_);
        request_.running = running;
    }
    wake_.notify_all();
}

void PreviewSound::setVolumes(std::vector<VolumeAutomation> volumes) {
    {
        std::lock_guard lock(mutex_);
        volumes_ = std::move(volumes);
        volumesChanged_ = true;
    }
    wake_.notify_all();
}

bool PreviewSound::running() const {
    std::lock_guard lock(mutex_);
    return request_.running;
}

double PreviewSound::time() const {
    std::lock_guard lock(mutex_);
    if (applied_ != request_.generation) return request_.from; // being set up: not heard yet
    // Heard frames are counted after stretching, hence the factor: from 10 at rate 2, 24000 heard
    // frames give 10 + 2 × 0.5 = 11 s.
    const double heard = output_->heardFrames() - heardBase_;
    return std::min(request_.from + request_.rate * std::max(heard, 0.0) / kRate,
                    request_.duration);
}

void PreviewSound::loop() {
    std::unique_ptr<AudioMixdown> mix;
    std::unique_ptr<AudioStretcher> stretcher;
    std::vector<float> pending; // made and not yet taken by the output
    bool ended = true;
    bool running = false;
    for (;;) {
        Request setUp;
        bool again = false, runNow = false;
        std::optional<std::vector<VolumeAutomation>> volumes;
        {
            std::unique_lock lock(mutex_);
            // The timeout makes the thread top up the queue every few milliseconds, since nothing
            // signals wake_ when the output gains room.
            wake_.wait_for(lock, std::chrono::milliseconds(5), [&] {
                return stopping_ || applied_ != request_.generation ||
                       running != request_.running || volumesChanged_;
            });
            if (stopping_) break;
            if (applied_ != request_.generation) {
                setUp = request_;
                again = true;
            }
            runNow = request_.running;
            if (volumesChanged_) {
                volumes = std::move(volumes_);
                volumesChanged_ = false;
            }
        }
        if (again) {
            output_->setPlaying(false);
            output_->flush();
            const auto start = std::llround(setUp.from * kRate);
            const auto length = std::llround(setUp.duration * kRate) - start;
            mix = std::make_unique<AudioMixdown>(std::move(setUp.lanes), start,
                                                 std::max<std::int64_t>(length, 0), kRate,
                                                 kChannels, kChunk);
            stretcher.reset();
            try {
                if (!tempoChain(setUp.rate).empty())
                    stretcher = std::make_unique<AudioStretcher>(setUp.rate, kRate, kChannels);
            } catch (const VelmoError&) {
                stretcher.reset(); // plays unstretched: the clock still follows the rate
            }
            pending.clear();
            ended = false;
            // Matches the stop above, so the comparison that ends the pass starts the output again
            // if it should run.
            running = false;
        }
        // Done after the rebuild, so volumes set after a start() reach the new mix and not the one
        // it replaced.
        if (volumes && mix) mix->setVolumes(std::move(*volumes));

        // Keep the queue full; the first fill after a set-up happens before the clock starts.
        while (output_->writable() > 0) {
            if (pending.empty()) {
                std::optional<AudioChunk> chunk;
                if (!ended && mix) {
                    try {
                        chunk = mix->read();
                    } catch (const VelmoError&) {
                        chunk.reset();
                    }
                }
                if (!chunk) {
                    // An empty push, made once before `ended` is set, collects what the stretcher
                    // still holds. From then on chunks of silence keep the heard count moving.
                    if (!ended && stretcher) (void)stretcher->push(nullptr, 0, pending);
                    ended = true;
                    if (pending.empty()) pending.assign(std::size_t(kChunk) * kChannels, 0.0f);
                } else {
                    // Muted sound is still written, as zeros, because the clock counts output
                    // frames.
                    if (muted_) std::fill(chunk->floats.begin(), chunk->floats.end(), 0.0f);
                    if (stretcher) {
                        if (!stretcher->push(chunk->floats.data(), int(chunk->frames), pending))
                            stretcher.reset();
                    } else
                        pending = std::move(chunk->floats);
                    if (pending.empty()) continue; // the stretcher is still filling
                }
            }
            const auto frames = std::int64_t(pending.size() / kChannels);
            const auto taken = output_->write(pending.data(), frames);
            // What the output did not take stays in `pending` and goes first on the next pass.
            if (taken <= 0) break;
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(taken * kChannels));
        }

        if (again) {
            std::lock_guard lock(mutex_);
            // The base is taken with the queue filled and the output still stopped. If another
            // start() came in meanwhile, applied_ stays behind and the next pass sets up again,
            // while time() gives the newer start.
            if (request_.generation == setUp.generation) {
                applied_ = setUp.generation;
                heardBase_ = output_->heardFrames();
            }
        }
        if (running != runNow) {
            output_->setPlaying(runNow);
            running = runNow;
        }
    }
    output_->setPlaying(false);
}

} // namespace velmo
