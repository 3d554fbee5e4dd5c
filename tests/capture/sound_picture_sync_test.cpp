#include "capture/capture_sink.h"
#include "capture/real_capture_fixture.h"
#include "model/project.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_writer.h"
#include "platform/sound/audio_reader.h"
#include "support/child_process.h"
#include "support/sync_analysis.h"
#include "support/sync_signal.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmo {
namespace {

// The real screen capture, noting when each tick of its streams looked at the screen (a new
// picture or an idle tick). A tick held up on a busy machine shows a flash late for want of a
// look, not for a wrong stamp: such flashes say nothing about sync.
class WatchedScreen final : public ScreenCapture {
public:
    explicit WatchedScreen(ScreenCapture& real) : real_(real) {}

    ShareableContent content() override { return real_.content(); }
    bool canExcludeApplications() const override { return real_.canExcludeApplications(); }
    std::unique_ptr<ScreenStream> makeStream(const CaptureFilter& filter,
                                             const StreamConfig& config) override {
        return std::make_unique<Stream>(real_.makeStream(filter, config), *this);
    }

    // For each of `marks`, the capture's first look at the screen from it on; unsure where the
    // look came later than `interval` and `slack` after it: a tick held up on a busy machine
    // shows a flash late for want of a look, which says nothing about sync.
    std::vector<HostTime> looksFrom(const std::vector<HostTime>& marks, HostTime interval,
                                    HostTime slack) const {
        std::vector<HostTime> looks;
        {
            std::lock_guard lock(mutex_); // held briefly: the capture waits on it
            looks = looks_;
        }
        std::vector<HostTime> first;
        for (auto mark : marks) {
            auto after =
                std::find_if(looks.begin(), looks.end(), [&](HostTime l) { return l >= mark; });
            first.push_back(mark == test::SyncSignal::kUnsure || after == looks.end() ||
                                    *after - mark > interval + slack
                                ? test::SyncSignal::kUnsure
                                : *after);
        }
        return first;
    }

private:
    class Tap final : public StreamOutput {
    public:
        Tap(StreamOutput& to, WatchedScreen& screen) : to_(to), screen_(screen) {}
        void screenFrame(const CapturedFrame& frame) override {
            if (frame.status == FrameStatus::complete || frame.status == FrameStatus::idle) {
                std::lock_guard lock(screen_.mutex_);
                screen_.looks_.push_back(frame.time);
            }
            to_.screenFrame(frame);
        }
        void audio(StreamOutputType type, const AudioSamples& samples) override {
            to_.audio(type, samples);
        }
        void streamFailed(std::exception_ptr error) override { to_.streamFailed(error); }

    private:
        StreamOutput& to_;
        WatchedScreen& screen_;
    };

    class Stream final : public ScreenStream {
    public:
        Stream(std::unique_ptr<ScreenStream> real, WatchedScreen& screen)
            : real_(std::move(real)), screen_(screen) {}
        ~Stream() override { real_.reset(); } // stops before the taps go
        void addOutput(StreamOutput* output, StreamOutputType type) override {
            if (type == StreamOutputType::screen) {
                taps_.push_back(std::make_unique<Tap>(*output, screen_));
                output = taps_.back().get();
            }
            real_->addOutput(output, type);
        }
        void start() override { real_->start(); }
        void stop() override { real_->stop(); }

    private:
        std::unique_ptr<ScreenStream> real_;
        WatchedScreen& screen_;
        std::vector<std::unique_ptr<Tap>> taps_;
    };

    ScreenCapture& real_;
    mutable std::mutex mutex_;
    std::vector<HostTime> looks_;
};

// Records a display while the screen flashes and the system sound and the microphone beep at the
// same moments; VELMO_SYNC_SECONDS sets how long the main test records (30 s by default).
class SoundPictureSync : public test::RealCapture {
public:
    SoundPictureSync() { display_ = {640, 360, 24}; }

    static double seconds() {
        const char* value = std::getenv("VELMO_SYNC_SECONDS");
        double s = value ? std::atof(value) : 0;
        return s >= 10 ? s : 30;
    }

protected:
    // A second sink whose monitor, remapped into an ordinary source, is the microphone.
    void addMicrophone() {
        for (std::vector<std::string> args :
             {std::vector<std::string>{"pactl", "load-module", "module-null-sink",
                                       "sink_name=velmo_mic"},
              {"pactl", "load-module", "module-remap-source", "master=velmo_mic.monitor",
               "source_name=velmo_mic_in"}}) {
            auto result = test::runCapturing(args, pulse_->env());
            ASSERT_EQ(result.status, 0) << result.output;
        }
    }

    // A take of the display with the system sound and the microphone addMicrophone() made.
    RecordOptions withBothSounds() {
        RecordOptions options;
        options.source = RecordOptions::Source::display(firstDisplay());
        options.systemAudio = true;
        options.mic = true;
        options.micID = "velmo_mic_in";
        return options;
    }

    // Records the display with both sound tracks for `length` seconds and on, a few seconds at a
    // time, until `wanted` marks are sure on every side, up to four times as long (a busy
    // machine holds the helper or the capture up at some marks). Returns the movie and prints
    // and judges each track's report; `before` runs once the recording is prepared.
    void recordAndJudge(test::SyncSignal& signal, double length, std::size_t wanted,
                        const std::function<void()>& before = {}) {
        screen_ = std::make_unique<WatchedScreen>(*backends_.screen);
        auto& screen = *screen_;
        makeRecorder(screen);
        ASSERT_EQ(test::messageOf(run(recorder_->prepare(withBothSounds()))), "");
        // A picture shows its flash a capture interval late at most, where the capture looked
        // on time: a flash whose first look was held up is left out, since its picture rightly
        // shows the flash later.
        constexpr double kSlack = 0.004;
        constexpr auto kUnsure = test::SyncSignal::kUnsure;
        auto firstLooks = [&] {
            return screen.looksFrom(signal.flashes(), fromSeconds(test::kCaptureInterval),
                                    fromSeconds(kSlack));
        };
        auto judgedFlashes = [&] {
            auto marks = signal.flashes();
            auto looks = firstLooks();
            for (std::size_t k = 0; k < marks.size(); ++k)
                if (looks[k] == kUnsure) marks[k] = kUnsure;
            return marks;
        };
        auto sureMarks = [&] { // noted in time on every side
            auto flashes = judgedFlashes();
            auto system = signal.beeps(0), mic = signal.beeps(1);
            std::size_t sure = 0;
            for (std::size_t k = 0; k < std::min({flashes.size(), system.size(), mic.size()}); ++k)
                sure += flashes[k] != kUnsure && system[k] != kUnsure && mic[k] != kUnsure;
            return sure;
        };
        if (before) before();
        auto sureBefore = sureMarks();
        ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
        loop_.runFor(length);
        for (double more = 0; sureMarks() - sureBefore < wanted && more < 3 * length;
             more += signal.period())
            loop_.runFor(signal.period());
        std::optional<Project::Ptr> project;
        ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
        signal.stop();
        ASSERT_TRUE(project && *project);
        auto movie = (*project)->folder() / "screen.mov";
        EXPECT_EQ((*project)->recording.audioTracks, (std::vector<std::string>{"system", "mic"}));

        auto flashes = test::flashesIn(movie);
        auto helperMarks = signal.flashes();
        auto flashMarks = judgedFlashes();
        auto looks = firstLooks();
        std::printf("%zu of %zu flashes came while the capture was held up\n",
                    std::size_t(std::count(flashMarks.begin(), flashMarks.end(), kUnsure) -
                                std::count(helperMarks.begin(), helperMarks.end(), kUnsure)),
                    flashMarks.size());
        auto info = probeMedia(movie);
        auto tracks = info.audioTracks();
        ASSERT_EQ(tracks.size(), 2u);
        const char* names[] = {"system sound", "microphone"};
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(names[i]);
            auto report = test::compareSync(flashes, test::beepsIn(movie, tracks[i]->id),
                                            flashMarks, signal.beeps(i), looks);
            print(names[i], report);
            // Most marks are found and measured (the first and last may fall outside the
            // recording, and a busy machine can hold the helper or the capture up at one).
            EXPECT_GE(double(report.marks.size()), double(wanted) * 0.6);
            // A picture is stamped up to a frame after its flash, so a sound placed right lies
            // between one frame early and on time against it. A busy machine can hold the
            // capture or the helper up at a mark: most marks, not all, must show it.
            EXPECT_GE(report.withinAFrame(kSlack), 0.8);
            // Against the pictures' own looks: in step within a frame, at the start and at the
            // end alike (a busy machine shifts the few sure marks by a few milliseconds).
            EXPECT_LT(std::abs(report.start), test::kCaptureInterval);
            EXPECT_LT(std::abs(report.end), test::kCaptureInterval);
            EXPECT_LT(std::abs(report.end - report.start), test::kCaptureInterval / 3);
        }
    }

    static void print(const char* track, const test::SyncReport& r) {
        std::printf("%s: offset at start %.1f ms, at end %.1f ms, drift %.1f ms per hour, worst "
                    "%.1f ms over %zu marks\n",
                    track, r.start * 1000, r.end * 1000, r.driftPerHour * 1000, r.worst() * 1000,
                    r.marks.size());
        for (const auto& m : r.marks)
            std::printf("  %8.3f s  %6.1f ms\n", m.at, m.offset * 1000);
        std::fflush(stdout);
    }

    std::unique_ptr<WatchedScreen> screen_; // what the recorder captures through
};

// A movie written as the recorder writes one, with its flash and beep at exactly 1 s: what the
// recording test measures against reads back with no offset of its own.
TEST(SoundPictureSyncAnalysis, AFlashAndABeepWrittenTogetherReadBackTogether) {
    test::TempDir dir;
    MovieWriter::Options o;
    o.destination = dir / "screen.mov";
    o.video = CaptureSink::videoSettings({320, 180}, 60);
    o.audio = {{48000, 2, 192000}, {48000, 1, 128000}};
    o.fragmented = true;
    MovieWriter writer(o);
    std::vector<std::uint8_t> black(320 * 180 * 4, 0), white(320 * 180 * 4, 255);
    for (std::uint8_t* p : {black.data(), white.data()})
        for (int i = 3; i < 320 * 180 * 4; i += 4)
            p[i] = 255;
    std::vector<float> stereo(960 * 2), mono(960);
    for (int chunk = 0; chunk < 150; ++chunk) { // 3 s in 20 ms pieces, 48000 frames a second
        for (int i = 0; i < 960; ++i) {
            int at = chunk * 960 + i - 48000;
            float v =
                at >= 0 && at < 2400 ? float(0.5 * std::sin(2 * M_PI * 1000 * at / 48000)) : 0.0f;
            mono[std::size_t(i)] = stereo[2 * std::size_t(i)] = stereo[2 * std::size_t(i) + 1] = v;
        }
        ASSERT_TRUE(writer.appendAudio(0, stereo.data(), 960, chunk * 0.02));
        ASSERT_TRUE(writer.appendAudio(1, mono.data(), 960, chunk * 0.02));
    }
    for (int frame = 0; frame < 180; ++frame) {
        bool lit = frame >= 60 && frame < 75;
        ASSERT_TRUE(writer.appendVideo(
            BgraView{lit ? white.data() : black.data(), 320, 180, 320 * 4}, frame / 60.0));
    }
    ASSERT_EQ(writer.finish(), MovieWriter::Status::completed);

    auto flashes = test::flashesIn(o.destination);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_NEAR(flashes[0], 1.0, 0.0005);
    auto info = probeMedia(o.destination);
    auto tracks = info.audioTracks();
    ASSERT_EQ(tracks.size(), 2u);
    for (const auto* track : tracks) {
        auto beeps = test::beepsIn(o.destination, track->id);
        ASSERT_EQ(beeps.size(), 1u);
        EXPECT_NEAR(beeps[0], 1.0, 0.0005);
        auto report = test::compareSync(flashes, beeps, {5 * kNanosPerSecond},
                                        {5 * kNanosPerSecond}, {5 * kNanosPerSecond});
        ASSERT_EQ(report.marks.size(), 1u);
        EXPECT_NEAR(report.marks[0].offset, 0, 0.0005);
    }
}

// Each mark's picture is stamped late by when the capture looked; the offsets against the
// pictures' own looks are the sound's true offset, whichever marks were left out as unsure.
TEST(SoundPictureSyncAnalysis, TheCaptureDelayIsTakenOutWhicheverMarksAreMissing) {
    const double step = test::kCaptureInterval / double(test::kPhases);
    struct Case {
        double offset, driftPerHour;
        std::vector<std::size_t> unsure;
    };
    for (const Case& c : {Case{0, 0, {}}, Case{0.006, 0, {1, 2, 9}}, Case{-0.004, 0, {0, 5, 6}},
                          Case{0.002, 0.36, {3, 4}}, Case{0.002, 0.36, {}}}) {
        std::vector<HostTime> flashMarks, beepMarks, looks;
        std::vector<double> flashes, beeps;
        for (std::size_t k = 0; k < 15; ++k) {
            double t = 1 + double(k) * (2 + step);
            double late = std::fmod(0.011 - double(k) * step + 1, test::kCaptureInterval);
            double offset = c.offset + c.driftPerHour / 3600 * t;
            flashMarks.push_back(fromSeconds(t));
            bool unsure = std::find(c.unsure.begin(), c.unsure.end(), k) != c.unsure.end();
            beepMarks.push_back(unsure ? test::SyncSignal::kUnsure : fromSeconds(t));
            // The movie's zero lies 0.3 s into the clock.
            looks.push_back(fromSeconds(t + late));
            flashes.push_back(t + late - 0.3);
            beeps.push_back(t + offset - 0.3);
        }
        auto report = test::compareSync(flashes, beeps, flashMarks, beepMarks, looks);
        SCOPED_TRACE(c.offset);
        ASSERT_EQ(report.marks.size(), 15 - c.unsure.size());
        EXPECT_NEAR(report.start, c.offset + c.driftPerHour / 3600 * 7, 0.0015);
        EXPECT_NEAR(report.end, c.offset + c.driftPerHour / 3600 * 24, 0.0015);
        EXPECT_NEAR(report.driftPerHour, c.driftPerHour, 0.05);
        if (c.offset == 0) {
            EXPECT_EQ(report.withinAFrame(0.0001), 1.0);
        }
    }
}

TEST_F(SoundPictureSync, FlashesAndBeepsStayWithinAFrameWithoutDrifting) {
    if (!test::findProgram("pactl")) GTEST_SKIP() << "pactl is not installed";
    addMicrophone();
    test::SyncSignal signal({xvfb_->display(), {{test::PulseServer::kSink}, {"velmo_mic"}}});
    const double length = seconds();
    // The first marks come while the recording runs.
    recordAndJudge(signal, length, std::size_t(length / 2 - 3), [&] { signal.start(); });
}

// Sound already playing when the recording starts, from players that leave the output holding
// up to 2 s (no latency asked for, as music players and browsers do) or that ask for 2 s of
// buffering: it lands where it was heard, on both tracks. Marks 2.5 s apart, so that sound placed
// a second or two late cannot pass for a later mark's.
TEST_F(SoundPictureSync, SoundAlreadyPlayingLandsWhereItWasHeard) {
    for (const char* tool : {"pactl", "parecord"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    addMicrophone();
    // The microphone here is an output's monitor remapped, which the server dates by when that
    // output was fed, not played: a reader asking for little latency keeps the two close.
    test::ChildProcess reader(
        {"parecord", "--latency-msec=2", "--raw", "-d", "velmo_mic.monitor", "/dev/null"},
        {pulse_->env(), {}, {}});
    using Buffering = test::SyncSignal::Buffering;
    for (auto buffering : {Buffering::serverDefault, Buffering::twoSeconds}) {
        SCOPED_TRACE(buffering == Buffering::serverDefault ? "no latency asked for"
                                                           : "2 s of buffering asked for");
        test::SyncSignal::Options o{
            xvfb_->display(), {{test::PulseServer::kSink, buffering}, {"velmo_mic", buffering}}};
        o.period = 2.5;
        test::SyncSignal signal(o);
        signal.start();
        // Playing, with a beep already heard, before the recording's sound is opened.
        for (int tries = 0; !signal.heard(0) || !signal.heard(1); ++tries) {
            ASSERT_LT(tries, 600) << "no beep was heard";
            loop_.runFor(0.1);
        }
        recordAndJudge(signal, 15, 6);
    }
}

// The first take of a recorder just made, as after the app starts, with a tone already playing in
// the output and into the microphone: both sound tracks sound from the take's first picture on.
TEST_F(SoundPictureSync, TheFirstTakeStartsItsSoundWithItsPicture) {
    if (!test::findProgram("pactl")) GTEST_SKIP() << "pactl is not installed";
    addMicrophone();
    for (const char* sink : {test::PulseServer::kSink, "velmo_mic"}) {
        auto result = test::runCapturing(
            {"pactl", "load-module", "module-sine", std::string("sink=") + sink, "frequency=1000"},
            pulse_->env());
        ASSERT_EQ(result.status, 0) << result.output;
    }
    ASSERT_EQ(test::messageOf(run(recorder_->prepare(withBothSounds()))), "");
    ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    loop_.runFor(1.5);
    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    auto movie = (*project)->folder() / "screen.mov";
    const auto info = probeMedia(movie); // the tracks point into it
    auto tracks = info.audioTracks();
    ASSERT_EQ(tracks.size(), 2u);
    const char* names[] = {"system sound", "microphone"};
    for (std::size_t i = 0; i < 2; ++i) {
        AudioReader::Options o;
        o.format = {48000, 1, SampleType::float32};
        o.trackIds = {tracks[i]->id};
        AudioReader reader(movie, o);
        std::int64_t silent = 0; // samples before the tone
        for (bool heard = false; !heard;) {
            auto chunk = reader.read();
            if (!chunk) break;
            for (float v : chunk->floats) {
                if (std::fabs(v) > 0.05f) {
                    heard = true;
                    break;
                }
                ++silent;
            }
        }
        EXPECT_LT(double(silent) / 48000, 0.05) << names[i] << " starts late";
    }
}

} // namespace
} // namespace velmo
