#include "model/velmo_error.h"
#include "platform/process/clock.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/pulse/pulse_capture.h"
#include "platform/pulse/pulse_context.h"
#include "platform/x11/x11_screen_capture.h"
#include "support/child_process.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/sync_signal.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <utility>

namespace velmo {
namespace {

// Sound delivered by a stream, with its loudness.
class SoundCollector final : public StreamOutput {
public:
    void screenFrame(const CapturedFrame&) override {}
    void audio(StreamOutputType type, const AudioSamples& s) override {
        std::lock_guard lock(mutex_);
        auto& track = tracks_[type];
        if (track.frames == 0) track.firstTime = s.time;
        track.lastTime = s.time;
        track.frames += s.frames;
        track.channels = s.channels;
        const auto* f = reinterpret_cast<const float*>(s.planes.at(0).data());
        track.loudest = std::max(track.loudest, pulse::Capture::levelDb(f, s.frames, s.channels));
        changed_.notify_all();
    }
    void streamFailed(std::exception_ptr e) override {
        std::lock_guard lock(mutex_);
        failure_ = e;
        changed_.notify_all();
    }
    struct Track {
        std::int64_t frames = 0;
        int channels = 0;
        HostTime firstTime = 0;
        HostTime lastTime = 0;
        double loudest = -160;
    };
    // The waits give up only to stop a hang.
    Track waitFor(StreamOutputType type, std::int64_t frames, double minLevel = -160) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::minutes(2), [&] {
            return tracks_[type].frames >= frames && tracks_[type].loudest >= minLevel;
        });
        return tracks_[type];
    }
    bool waitFailure() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(2),
                                 [&] { return failure_ != nullptr; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<StreamOutputType, Track> tracks_;
    std::exception_ptr failure_;
};

// A 16-bit stereo WAV file holding a sine tone.
void writeTone(const std::filesystem::path& file, double seconds, double frequency) {
    const int rate = 48000;
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::vector<std::int16_t> data(std::size_t(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        data[2 * i] = data[2 * i + 1] =
            static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * frequency * i / rate));
    std::ofstream out(file, std::ios::binary);
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    std::uint32_t bytes = frames * 4;
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(2);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(bytes));
}

class PulseCapture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        server_ = test::PulseServer::start(skip);
        if (!server_) GTEST_SKIP() << skip;
        env_ = std::make_unique<test::ScopedEnv>(server_->env());
        sources_ = std::make_shared<pulse::PulseAudioSources>();
    }

    std::unique_ptr<test::PulseServer> server_;
    std::unique_ptr<test::ScopedEnv> env_;
    std::shared_ptr<pulse::PulseAudioSources> sources_;
};

TEST_F(PulseCapture, ListsMicrophonesWithoutOutputMonitors) {
    auto inputs = sources_->inputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].id, test::PulseServer::kSource);
    EXPECT_GE(inputs[0].channels, 1);
    auto fallback = sources_->defaultInput();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->id, test::PulseServer::kSource);
}

TEST_F(PulseCapture, StreamRecordsMicrophoneAndSystemSoundOnTheHostClock) {
    StreamConfig config;
    config.capturesAudio = true;
    config.captureMicrophone = true;
    config.microphoneID = test::PulseServer::kSource;
    x11::X11ScreenCapture capture("", sources_);
    auto stream = capture.makeStream({}, config);
    SoundCollector out;
    stream->addOutput(&out, StreamOutputType::microphone);
    stream->addOutput(&out, StreamOutputType::systemAudio);
    auto before = Clock::monotonic().now();
    stream->start();

    auto mic = out.waitFor(StreamOutputType::microphone, 48000 / 2, -20);
    EXPECT_GE(mic.frames, 48000 / 2);
    EXPECT_GT(mic.loudest, -20); // the sine source
    // The test source makes its sound ahead of time in blocks of up to 2 s, and a stream that
    // joins it is handed the block in progress: its first sound is dated up to ~3.2 s early
    // (measured on a quiet machine too). What matters here is the host clock, not the block.
    EXPECT_GT(mic.firstTime, before - 5 * kNanosPerSecond);
    EXPECT_LT(mic.firstTime, Clock::monotonic().now());

    // Sound played to the default output reaches the system-sound track.
    test::TempDir dir;
    writeTone(dir / "tone.wav", 1.5, 880);
    if (!test::findProgram("paplay")) GTEST_SKIP() << "paplay is not installed";
    test::ChildProcess player({"paplay", (dir / "tone.wav").string()}, {server_->env(), {}, {}});
    auto system = out.waitFor(StreamOutputType::systemAudio, 48000 / 2, -20);
    EXPECT_EQ(system.channels, 2);
    EXPECT_GT(system.loudest, -20);
    stream->stop();
}

TEST_F(PulseCapture, StoppedServerIsAClearErrorAndABrokenStreamIsReported) {
    StreamConfig config;
    config.captureMicrophone = true;
    config.microphoneID = test::PulseServer::kSource;
    x11::X11ScreenCapture capture("", sources_);
    auto running = capture.makeStream({}, config);
    SoundCollector out;
    running->addOutput(&out, StreamOutputType::microphone);
    running->start();
    out.waitFor(StreamOutputType::microphone, 4800);

    server_->stop();
    EXPECT_TRUE(out.waitFailure());
    running->stop();

    EXPECT_TRUE(sources_->inputs().empty());
    auto stream = capture.makeStream({}, config);
    SoundCollector again;
    stream->addOutput(&again, StreamOutputType::microphone);
    try {
        stream->start();
        FAIL() << "expected an error";
    } catch (const VelmoError& e) {
        EXPECT_STREQ(e.what(), pulse::Context::kNotRunning);
    }
}

// Sound already playing when a capture of the output's monitor starts, from a player that asks
// for little latency (calls, games), one that leaves the output holding a lot (no latency asked
// for, as music players do) or one that asks for 2 s of buffering: each beep is stamped when it
// was heard, within half a frame at 60 fps (quiet, to a millisecond or two; a busy machine moves
// the marks by a few). The server holds a monitor's sound back until the output has played it,
// which its stream's figures leave out.
TEST_F(PulseCapture, SoundAlreadyPlayingIsStampedWhenItWasHeard) {
    using Buffering = test::SyncSignal::Buffering;
    for (auto [buffering, kind] : {std::pair{Buffering::shallow, "little latency asked for"},
                                   std::pair{Buffering::serverDefault, "no latency asked for"},
                                   std::pair{Buffering::twoSeconds, "2 s asked for"}}) {
        SCOPED_TRACE(kind);
        test::SyncSignal::Options o;
        o.sinks = {{test::PulseServer::kSink, buffering}};
        o.period = 2.3; // sound up to 2 s late cannot pass for a later beep
        test::SyncSignal signal(o);
        signal.start();
        for (int tries = 0; !signal.heard(0); ++tries) {
            ASSERT_LT(tries, 600) << "no beep was heard";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }

        // Where each beep starts in the captured sound: where it first reaches half its level
        // after a quiet stretch, less the tone's rise to there.
        std::mutex mutex;
        std::vector<HostTime> onsets;
        std::int64_t quiet = 0;
        const float threshold = test::SyncSignal::kBeepLevel / 2;
        pulse::Capture capture(
            sources_->context(), std::string(test::PulseServer::kSink) + ".monitor", 48000, 2,
            [&](const pulse::Chunk& chunk) {
                std::lock_guard lock(mutex);
                for (int i = 0; i < chunk.frames; ++i) {
                    float v = std::abs(chunk.samples[std::size_t(i) * 2]);
                    if (v >= threshold && quiet >= 48000 / 4)
                        onsets.push_back(chunk.time + HostTime(i) * kNanosPerSecond / 48000 -
                                         fromSeconds(1 / (12 * test::SyncSignal::kBeepFrequency)));
                    quiet = v < threshold / 5 ? quiet + 1 : (v >= threshold ? 0 : quiet);
                }
            },
            {});
        capture.start();
        // The beeps noted for sure that were captured: those sounding while the capture
        // connected may have been moved by the server, and come out unsure.
        auto pairs = [&] {
            std::vector<std::pair<HostTime, HostTime>> found; // mark, onset
            std::lock_guard lock(mutex);
            for (HostTime mark : signal.beeps(0))
                for (HostTime onset : onsets)
                    if (mark != test::SyncSignal::kUnsure &&
                        std::abs(onset - mark) < kNanosPerSecond / 4)
                        found.emplace_back(mark, onset);
            return found;
        };
        for (int tries = 0; pairs().size() < 3; ++tries) {
            ASSERT_LT(tries, 600) << "too few beeps captured";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        capture.stop();
        signal.stop();
        std::printf("%s:", kind);
        for (auto [mark, onset] : pairs()) {
            std::printf(" %+.1f ms", toSeconds(onset - mark) * 1000);
            EXPECT_NEAR(toSeconds(onset - mark), 0, 0.008);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

// A stream whose source goes is moved by the server to another one; here to the test source,
// which makes two seconds of sound at a time and then hands them to the moved stream in fragments
// of the stream's size. They go on in few chunks: a receiver that queues chunks (the movie writer
// holds 64 a track) would drop most of a burst of a hundred.
TEST_F(PulseCapture, SoundThatComesInABurstGoesOnInFewChunks) {
    if (!test::findProgram("pactl")) GTEST_SKIP() << "pactl is not installed";
    auto pactl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "pactl");
        auto result = test::runCapturing(args, server_->env());
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output.substr(0, result.output.find('\n'));
    };
    auto module = pactl({"load-module", "module-remap-source",
                         std::string("master=") + test::PulseServer::kSink + ".monitor",
                         "source_name=velmo_going"});
    std::mutex mutex;
    std::vector<HostTime> arrivals; // of each chunk after the move
    std::int64_t frames = 0;        // in them
    bool moved = false;
    pulse::Capture capture(sources_->context(), "velmo_going", 48000, 1,
                           [&](const pulse::Chunk& chunk) {
                               std::lock_guard lock(mutex);
                               if (!moved) return;
                               arrivals.push_back(Clock::monotonic().now());
                               frames += chunk.frames;
                           },
                           {});
    capture.start();
    {
        std::lock_guard lock(mutex);
        moved = true;
    }
    pactl({"unload-module", module});
    for (int tries = 0;; ++tries) {
        {
            std::lock_guard lock(mutex);
            if (frames >= 48000 * 4) break;
        }
        ASSERT_LT(tries, 6000) << "too little sound after the move";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    capture.stop();
    // The most chunks that came within a tenth of a second of each other.
    std::size_t most = 0;
    for (std::size_t i = 0, j = 0; j < arrivals.size(); ++j) {
        while (arrivals[j] - arrivals[i] > kNanosPerSecond / 10)
            ++i;
        most = std::max(most, j - i + 1);
    }
    EXPECT_LE(most, 16u);
}

TEST(PulseLevel, LoudestChannelAveragePowerInDecibels) {
    std::vector<float> quiet(960 * 2, 0.f);
    EXPECT_EQ(pulse::Capture::levelDb(quiet.data(), 960, 2), -160);
    std::vector<float> full(960 * 2);
    for (std::size_t i = 0; i < 960; ++i) {
        full[2 * i] = (i % 2) ? 1.f : -1.f; // 0 dB square wave on the left
        full[2 * i + 1] = 0.1f;             // -20 dB on the right
    }
    EXPECT_NEAR(pulse::Capture::levelDb(full.data(), 960, 2), 0, 1e-9);
    for (std::size_t i = 0; i < 960; ++i)
        full[2 * i] = 0;
    EXPECT_NEAR(pulse::Capture::levelDb(full.data(), 960, 2), -20, 1e-6);
}

} // namespace
} // namespace velmo
