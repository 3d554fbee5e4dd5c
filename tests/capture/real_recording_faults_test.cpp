// Faults injected into real recordings: sound devices that go away, a sound server that dies.

#include "capture/real_capture_fixture.h"
#include "model/project.h"
#include "model/take_files.h"
#include "platform/media/media_probe.h"
#include "platform/sound/audio_reader.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/small_disk.h"
#include "support/x_test_desktop.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <regex>

namespace velmo {
namespace {

using test::decodeErrors;
using test::RealCapture;
using test::SmallDisk;
using Kind = Recorder::State::Kind;

// The loudest sample of one track between two times.
double peak(const std::filesystem::path& movie, int trackId, double from, double to) {
    AudioReader::Options o;
    o.format = {48000, 1, SampleType::float32};
    o.trackIds = {trackId};
    o.start = from;
    o.length = to - from;
    AudioReader reader(movie, o);
    double loudest = 0;
    while (auto chunk = reader.read())
        for (float v : chunk->floats)
            loudest = std::max(loudest, double(std::fabs(v)));
    return loudest;
}

// The loudest sample of each stretch of `window` seconds of one track, from its start.
std::vector<double> peaks(const std::filesystem::path& movie, int trackId, double window) {
    AudioReader::Options o;
    o.format = {48000, 1, SampleType::float32};
    o.trackIds = {trackId};
    AudioReader reader(movie, o);
    const auto size = std::int64_t(window * 48000);
    std::vector<double> out;
    double loudest = 0;
    std::int64_t in = 0;
    while (auto chunk = reader.read())
        for (float v : chunk->floats) {
            loudest = std::max(loudest, double(std::fabs(v)));
            if (++in == size) {
                out.push_back(loudest);
                loudest = 0;
                in = 0;
            }
        }
    return out;
}

// How loud a tone of `frequency` is in each stretch of `window` seconds of one track, from its
// start: the amplitude of a sine of that frequency (Goertzel's filter over the stretch).
std::vector<double> toneLevels(const std::filesystem::path& movie, int trackId, double frequency,
                               double window) {
    AudioReader::Options o;
    o.format = {48000, 1, SampleType::float32};
    o.trackIds = {trackId};
    AudioReader reader(movie, o);
    const auto size = std::int64_t(window * 48000);
    const double coeff = 2 * std::cos(2 * M_PI * frequency / 48000);
    std::vector<double> out;
    double s1 = 0, s2 = 0;
    std::int64_t in = 0;
    while (auto chunk = reader.read())
        for (float v : chunk->floats) {
            double s = v + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
            if (++in == size) {
                double power = std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2);
                out.push_back(2 * std::sqrt(power) / double(size));
                s1 = s2 = 0;
                in = 0;
            }
        }
    return out;
}

// Where the test source's loud sine in a track ends: its last loud stretch (the source leaves
// gaps of its own while it plays). None when it is not there.
std::optional<double> sineEnd(const std::filesystem::path& movie, int trackId) {
    constexpr double kWindow = 0.05;
    const auto loud = peaks(movie, trackId, kWindow);
    auto last = std::find_if(loud.rbegin(), loud.rend(), [](double p) { return p > 0.05; });
    if (last == loud.rend()) return std::nullopt;
    return double(loud.rend() - last) * kWindow;
}

// A track of the sine whose source went after take time `unplugging`, in a take that went on for
// seconds more, to `duration`: the sine before the unplug, and from where it ends silence to the
// end. Where it ends is read from the track: on a busy machine, take time is not the time the test
// waited.
void expectSilentFromTheUnplug(const std::filesystem::path& movie, int trackId, double unplugging,
                               double duration) {
    EXPECT_GT(peak(movie, trackId, 0, unplugging), 0.05) << "no sound before the unplug";
    const auto goneAt = sineEnd(movie, trackId);
    ASSERT_TRUE(goneAt) << "no microphone sound";
    // The encoder rings on for a moment after sound that stops short.
    EXPECT_LT(peak(movie, trackId, *goneAt + 0.1, duration), 0.001) << "sound after " << *goneAt;
    EXPECT_LT(*goneAt, duration - 1.5) << "sound until " << *goneAt << " of " << duration;
}

// The space a screen-only recording of the fixture's display keeps free.
std::int64_t screenReserve() {
    CaptureSink::Config config;
    config.pixelSize = {1280, 720};
    return CaptureSink::reserveBytes(config);
}

class RealRecordingFaults : public RealCapture {
protected:
    // Runs pactl against the private sound server; what it printed.
    std::string pactl(std::vector<std::string> args) {
        auto program = test::findProgram("pactl");
        EXPECT_TRUE(program);
        if (!program) return {};
        args.insert(args.begin(), program->string());
        auto result = test::runCapturing(args, pulse_->env());
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }

    void startRecording(bool mic, bool system) {
        RecordOptions options;
        options.source = RecordOptions::Source::display(firstDisplay());
        options.mic = mic;
        options.systemAudio = system;
        ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "");
        ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
        ASSERT_TRUE(recorder_->state().is(Kind::recording));
    }

    // Whether a stream plays into an output (paplay has connected and buffered).
    bool playing() {
        auto program = test::findProgram("pactl");
        auto result = test::runCapturing({program->string(), "list", "sink-inputs"}, pulse_->env());
        return result.output.find("Corked: no") != std::string::npos;
    }

    // A 1 kHz tone playing in the output "velmo_chosen_out", whose monitor `kPlugChosen` makes the
    // microphone "velmo_chosen". A reader asking for little latency keeps that output from making
    // its sound seconds ahead, which a new reader of the microphone would only get once played.
    // The modules loaded, to unload.
    std::vector<std::string> playIntoChosenOutput() {
        std::vector<std::string> loaded{
            pactl({"load-module", "module-null-sink", "sink_name=velmo_chosen_out"}),
            pactl({"load-module", "module-sine", "sink=velmo_chosen_out", "frequency=1000"})};
        chosenReader_ = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"parecord", "--latency-msec=2", "--raw", "-d",
                                     "velmo_chosen_out.monitor", "/dev/null"},
            test::ChildProcess::Options{pulse_->env(), {}, {}});
        return loaded;
    }
    const std::vector<std::string> kPlugChosen{"load-module", "module-remap-source",
                                               "master=velmo_chosen_out.monitor",
                                               "source_name=velmo_chosen"};
    void unload(const std::vector<std::string>& modules) {
        for (auto it = modules.rbegin(); it != modules.rend(); ++it)
            pactl({"unload-module", it->substr(0, it->find('\n'))});
    }
    std::unique_ptr<test::ChildProcess> chosenReader_;

    // Take time now as the recorder shows it: whole seconds, up to a tick late.
    double elapsed() { return recorder_->clock().elapsed(); }

    // Where the sine ends so far in the `track`-th sound track of the movie on disk.
    static std::optional<double> sineEndOf(const std::filesystem::path& movie, std::size_t track) {
        const auto audio = probeMedia(movie).audioTracks();
        if (audio.size() <= track) return std::nullopt;
        return sineEnd(movie, audio[track]->id);
    }

    // Records until the take's movie on disk holds the sine in its `track`-th sound track and two
    // seconds of take time have gone by: the test source hands out its first sound seconds late
    // on a busy machine. The take time then, as the recorder shows it (no later than the take's).
    double recordUntilTheMicrophoneIsHeard(std::size_t track) {
        EXPECT_TRUE(recordUntilTheMovie([&](const std::filesystem::path& movie) {
            return elapsed() >= 2 && sineEndOf(movie, track);
        })) << "no microphone sound was recorded";
        return elapsed();
    }
    // Records until the take's movie on disk goes on for seconds past the end of the sine, more
    // than a block of the test source's sound that may still be on its way.
    void recordPastTheSine(std::size_t track) {
        EXPECT_TRUE(recordUntilTheMovie([&](const std::filesystem::path& movie) {
            const auto info = probeMedia(movie);
            const auto end = sineEndOf(movie, track);
            return info.hasVideo() && end && info.firstVideo()->end() > *end + 3.5;
        })) << "the take did not go on past the microphone's sound";
    }

    // A take of `source` with the microphone "velmo_chosen", recording.
    void startWithTheChosenMicrophone(RecordOptions::Source source) {
        RecordOptions options;
        options.source = std::move(source);
        options.mic = true;
        options.micID = "velmo_chosen";
        ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "");
        ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    }
    void expectOnlyTheChosenMicrophone(RecordOptions::Source source);
    void expectAnAbsentMicrophoneOnlyOnceItIsThere(RecordOptions::Source source);
};

// A small screen, so that on a busy machine the encoder keeps up with the sound.
class RealRecordingSoundFaults : public RealRecordingFaults {
public:
    RealRecordingSoundFaults() { display_ = {320, 240, 24}; }
};

TEST_F(RealRecordingFaults, AnUnpluggedMicrophoneLeavesTheRestRecordingAndItsTrackSilent) {
    if (!test::findProgram("pactl")) GTEST_SKIP() << "pactl is not installed";
    startRecording(true, true);
    // Take time as the recorder shows it, no later than the take's own.
    const double unplugging = recordUntilTheMicrophoneIsHeard(1);
    pactl({"unload-module", "module-sine-source"});
    recordPastTheSine(1);
    EXPECT_TRUE(recorder_->state().is(Kind::recording));

    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    auto movie = (*project)->folder() / "screen.mov";
    double duration = (*project)->recording.duration;
    EXPECT_GT(duration, unplugging + 2) << "the take went on after the unplug";
    auto info = probeMedia(movie);
    ASSERT_TRUE(info.hasVideo());
    EXPECT_NEAR(info.firstVideo()->duration, duration, 0.25);
    auto audio = info.audioTracks();
    ASSERT_EQ(audio.size(), 2u); // system sound, then the microphone
    EXPECT_NEAR(audio[0]->end(), duration, 0.5);
    EXPECT_NEAR(audio[1]->end(), duration, 0.5) << "the mic track lasts to the end, silent";
    expectSilentFromTheUnplug(movie, audio[1]->id, unplugging, duration);

    ASSERT_EQ(recorder_->inputNotices().size(), 1u);
    const auto& notice = recorder_->inputNotices()[0];
    EXPECT_EQ(notice.rfind("The microphone “", 0), 0u) << notice;
    EXPECT_NE(notice.find("stopped at 0:0"), std::string::npos) << notice;
    EXPECT_NE(notice.find("no microphone sound from there"), std::string::npos) << notice;
}

// A camera-only take records its sound through the camera's session: the same loss, the same
// silence to the end and the same notice.
TEST_F(RealRecordingFaults, ACameraTakesUnpluggedMicrophoneLeavesItsTrackSilentToTheEnd) {
    if (!test::findProgram("pactl")) GTEST_SKIP() << "pactl is not installed";
    RecordOptions options;
    options.source = RecordOptions::Source::camera();
    options.mic = true;
    ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "");
    ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    const double unplugging = recordUntilTheMicrophoneIsHeard(0);
    pactl({"unload-module", "module-sine-source"});
    recordPastTheSine(0);

    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    auto movie = (*project)->folder() / "screen.mov";
    auto info = probeMedia(movie);
    ASSERT_TRUE(info.hasVideo());
    const double duration = info.firstVideo()->duration;
    auto audio = info.audioTracks();
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_NEAR(audio[0]->end(), duration, 0.5) << "the mic track lasts to the end, silent";
    expectSilentFromTheUnplug(movie, audio[0]->id, unplugging, duration);

    ASSERT_EQ(recorder_->inputNotices().size(), 1u);
    const auto& notice = recorder_->inputNotices()[0];
    EXPECT_EQ(notice.rfind("The microphone “", 0), 0u) << notice;
    EXPECT_NE(notice.find("no microphone sound from there"), std::string::npos) << notice;
}

TEST_F(RealRecordingFaults, AMicrophoneThatComesBackIsRecordedAgain) {
    if (!test::findProgram("pactl")) GTEST_SKIP() << "pactl is not installed";
    startRecording(true, false);
    loop_.runFor(1.5);
    pactl({"unload-module", "module-sine-source"});
    loop_.runFor(1.5);
    pactl({"load-module", "module-sine-source",
           std::string("source_name=") + test::PulseServer::kSource, "frequency=440"});
    // The test source hands out sound in blocks of up to 2 s, later on a busy machine.
    loop_.runFor(5);
    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    auto movie = (*project)->folder() / "screen.mov";
    const auto info = probeMedia(movie); // the tracks point into it
    auto audio = info.audioTracks();
    ASSERT_EQ(audio.size(), 1u);
    // The test source posts its sound in blocks of up to 2 s: the track's last stretch holds the
    // tone once the source is back, with the seconds a busy machine needs to hand it over.
    const double end = audio[0]->end();
    EXPECT_GT(peak(movie, audio[0]->id, end - 2.5, end), 0.05);
    ASSERT_EQ(recorder_->inputNotices().size(), 1u);
    EXPECT_NE(recorder_->inputNotices()[0].find("came back at"), std::string::npos)
        << recorder_->inputNotices()[0];
}

// The only microphone goes and comes back. While it is gone the output's monitor stands in as the
// default input, and when it is back the sound server moves the streams it may move off that
// monitor onto it: the system sound is not among them, and its track stays whole.
TEST_F(RealRecordingSoundFaults, AMicrophoneComingBackLeavesTheSystemSoundWhole) {
    for (const char* tool : {"pactl", "paplay", "ffmpeg"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    const std::vector<std::string> remap{"load-module", "module-remap-source",
                                         "master=velmo_mic.monitor", "source_name=velmo_mic_in"};
    pactl({"unload-module", "module-sine-source"});
    pactl({"load-module", "module-null-sink", "sink_name=velmo_mic"});
    pactl(remap);
    pactl({"set-default-source", "velmo_mic_in"});
    ASSERT_TRUE(test::writeToneFile(dir_ / "tone.wav", 60));
    test::ChildProcess player({"paplay", (dir_ / "tone.wav").string()}, {pulse_->env(), {}, {}});
    for (int tries = 0; !playing(); ++tries) {
        ASSERT_LT(tries, 1200) << "paplay never played";
        loop_.runFor(0.05);
    }
    startRecording(true, true);
    // The test output hands its monitor's first sound to a new reader a second or two late.
    // Counted in take time, which on a busy machine is not the time since begin() returned.
    const double micGoes = 3;
    ASSERT_TRUE(loop_.runUntil([&] { return elapsed() >= micGoes; }, 120));
    pactl({"unload-module", "module-remap-source"});
    loop_.runFor(1.5);
    pactl(remap);
    loop_.runFor(2.5);
    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);

    // Only the microphone's going and coming back is noted.
    const auto& notices = recorder_->inputNotices();
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                            [](const std::string& n) {
                                return n.rfind("The microphone", 0) == 0 &&
                                       n.find("came back at") != std::string::npos;
                            }),
              1);
    for (const auto& notice : notices)
        EXPECT_NE(notice.rfind("The system sound", 0), 0u) << notice;
    auto movie = (*project)->folder() / "screen.mov";
    double duration = (*project)->recording.duration;
    const auto info = probeMedia(movie); // the tracks point into it
    auto audio = info.audioTracks();
    ASSERT_EQ(audio.size(), 2u);
    // The tone (an eighth of full scale) in every twentieth of a second of the system sound,
    // from when it reached the recording, before the microphone went, to the end.
    auto loud = peaks(movie, audio[0]->id, 0.05);
    auto from = std::find_if(loud.begin(), loud.end(), [](double p) { return p > 0.05; });
    ASSERT_NE(from, loud.end()) << "no system sound";
    EXPECT_LT(double(from - loud.begin()) * 0.05, micGoes - 0.5);
    auto to = loud.end() - std::min<std::ptrdiff_t>(10, loud.end() - from);
    auto gap = std::find_if(from, to, [](double p) { return p < 0.05; });
    EXPECT_EQ(gap, to) << "silent at " << double(gap - loud.begin()) * 0.05 << " s of " << duration;
}

// A microphone chosen by its name, not the default input, is unplugged and plugged in again while
// the server has another input to move streams to: another microphone, or an output's monitor.
// Each device sounds its own tone. The track holds the chosen microphone's tone up to the unplug,
// silence while it is gone, and its tone again from shortly after it is back to the end without a
// gap; never the other device's tone. The user is told.
void RealRecordingFaults::expectOnlyTheChosenMicrophone(RecordOptions::Source source) {
    constexpr double kChosenTone = 1000, kWindow = 0.05;
    struct Case {
        const char* fallback;
        double tone; // of the input the server moves streams to
    };
    for (const Case& c : {Case{"another microphone", 440}, Case{"an output's monitor", 660}}) {
        SCOPED_TRACE(c.fallback);
        if (c.tone == 660) {
            // No microphone left but the chosen one, and a tone in the output whose monitor is
            // the default input.
            pactl({"unload-module", "module-sine-source"});
            pactl({"load-module", "module-sine", std::string("sink=") + test::PulseServer::kSink,
                   "frequency=660"});
            pactl({"set-default-source", std::string(test::PulseServer::kSink) + ".monitor"});
        }
        auto loaded = playIntoChosenOutput();
        auto module = pactl(kPlugChosen);

        ASSERT_NO_FATAL_FAILURE(startWithTheChosenMicrophone(source));
        // Take time as the recorder shows it, no later than the take's own: the take's zero and
        // the wall clock drift apart on a busy machine.
        loop_.runFor(2.5);
        const double unplugging = elapsed();
        pactl({"unload-module", module.substr(0, module.find('\n'))});
        loop_.runFor(2.5);
        const double plugging = elapsed();
        module = pactl(kPlugChosen);
        loop_.runFor(4);
        std::optional<Project::Ptr> project;
        ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
        ASSERT_TRUE(project && *project);
        loaded.push_back(module);
        unload(loaded);

        auto movie = (*project)->folder() / "screen.mov";
        double duration = (*project)->recording.duration;
        const auto info = probeMedia(movie); // the tracks point into it
        auto audio = info.audioTracks();
        ASSERT_EQ(audio.size(), 1u);
        auto chosen = toneLevels(movie, audio[0]->id, kChosenTone, kWindow);
        auto other = toneLevels(movie, audio[0]->id, c.tone, kWindow);
        ASSERT_GT(chosen.size(), std::size_t((duration - 0.5) / kWindow));
        const double loud = *std::max_element(chosen.begin(), chosen.end());
        EXPECT_GT(loud, 0.05) << "the chosen microphone's tone is missing";
        for (std::size_t i = 0; i < other.size(); ++i)
            ASSERT_LT(other[i], 0.05) << "the other input's tone at " << double(i) * kWindow;
        // Stretches of the track by what they must hold, in take time.
        auto expect = [&](double from, double to, bool sounds) {
            for (auto i = std::size_t(std::max(0.0, from / kWindow));
                 i < chosen.size() && double(i + 1) * kWindow <= to; ++i) {
                if (sounds)
                    ASSERT_GT(chosen[i], loud / 2) << "silent at " << double(i) * kWindow;
                else
                    ASSERT_LT(chosen[i], 0.01) << "sound at " << double(i) * kWindow;
            }
        };
        const double soundFrom = 0.3;
        // The gap the track shows: from the first silence after the tone to its return.
        auto silent = std::find_if(chosen.begin() + std::ptrdiff_t(soundFrom / kWindow),
                                   chosen.end(), [](double level) { return level < 0.01; });
        ASSERT_NE(silent, chosen.end()) << "no silence while the microphone was gone";
        auto back =
            std::find_if(silent, chosen.end(), [&](double level) { return level > loud / 2; });
        ASSERT_NE(back, chosen.end()) << "the chosen microphone's tone never came back";
        const double goneAt = double(silent - chosen.begin()) * kWindow;
        const double backAt = double(back - chosen.begin()) * kWindow;
        // The tone up to the unplug (sound is placed where it was heard, a little before it
        // arrived), ending within 0.2 s; silence until it is back.
        EXPECT_GE(goneAt, unplugging - 0.2) << "silent before the unplug";
        expect(soundFrom, goneAt - 0.2, true);
        expect(goneAt, backAt - 0.2, false);
        // It was gone for 2.5 s, and back within 1.5 s of the plug (4 s before the stop), and
        // then without a gap to the end. The recorder's time may lag the take's: it bounds the
        // unplug and the plug from below only.
        EXPECT_GT(backAt - goneAt, 2.0) << "silent from " << goneAt << " to " << backAt;
        EXPECT_GE(backAt, plugging) << "sound before the plug";
        EXPECT_LT(backAt, duration - 2.5) << "back at " << backAt << " of " << duration;
        expect(backAt, duration - 0.3, true);
        ASSERT_EQ(recorder_->inputNotices().size(), 1u);
        EXPECT_EQ(recorder_->inputNotices()[0].rfind("The microphone “", 0), 0u)
            << recorder_->inputNotices()[0];
        EXPECT_NE(recorder_->inputNotices()[0].find("came back at"), std::string::npos)
            << recorder_->inputNotices()[0];
    }
}

TEST_F(RealRecordingFaults, AMicrophoneChosenByNameIsNeverSwappedForAnotherInput) {
    for (const char* tool : {"pactl", "parecord"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    expectOnlyTheChosenMicrophone(RecordOptions::Source::display(firstDisplay()));
}

// A camera-only take records its sound through the camera's session, not the screen stream.
TEST_F(RealRecordingFaults, ACameraTakesMicrophoneChosenByNameIsNeverSwappedForAnotherInput) {
    for (const char* tool : {"pactl", "parecord"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    expectOnlyTheChosenMicrophone(RecordOptions::Source::camera());
}

// A microphone chosen by its name is not connected when the take starts: the default input (the
// fixture's 440 Hz source) never stands in for it. The track is silent until it is plugged in,
// then holds its tone to the end; the user is told which microphone was missing.
void RealRecordingFaults::expectAnAbsentMicrophoneOnlyOnceItIsThere(RecordOptions::Source source) {
    constexpr double kChosenTone = 1000, kDefaultTone = 440, kWindow = 0.05;
    auto loaded = playIntoChosenOutput();
    ASSERT_NO_FATAL_FAILURE(startWithTheChosenMicrophone(source));
    loop_.runFor(2.5);
    const double plugging = elapsed(); // no later than the take's own time
    loaded.push_back(pactl(kPlugChosen));
    loop_.runFor(4);
    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    unload(loaded);

    auto movie = (*project)->folder() / "screen.mov";
    const double duration = (*project)->recording.duration;
    const auto info = probeMedia(movie); // the tracks point into it
    auto audio = info.audioTracks();
    ASSERT_EQ(audio.size(), 1u);
    auto chosen = toneLevels(movie, audio[0]->id, kChosenTone, kWindow);
    auto other = toneLevels(movie, audio[0]->id, kDefaultTone, kWindow);
    ASSERT_GT(chosen.size(), std::size_t((duration - 0.5) / kWindow));
    for (std::size_t i = 0; i < other.size(); ++i)
        ASSERT_LT(other[i], 0.01) << "the default input's tone at " << double(i) * kWindow;
    const double loud = *std::max_element(chosen.begin(), chosen.end());
    ASSERT_GT(loud, 0.05) << "the chosen microphone was never recorded";
    auto back = std::find_if(chosen.begin(), chosen.end(), [&](double l) { return l > loud / 2; });
    const double backAt = double(back - chosen.begin()) * kWindow;
    EXPECT_GE(backAt, plugging) << "sound before the plug";
    EXPECT_LT(backAt, duration - 2.5) << "recorded from " << backAt << " of " << duration;
    for (auto i = std::size_t(backAt / kWindow); double(i + 1) * kWindow <= duration - 0.3; ++i)
        ASSERT_GT(chosen[i], loud / 2) << "silent at " << double(i) * kWindow;
    ASSERT_EQ(recorder_->inputNotices().size(), 1u);
    EXPECT_EQ(recorder_->inputNotices()[0].rfind("The microphone “velmo_chosen” wasn't connected "
                                                 "when the recording started.",
                                                 0),
              0u)
        << recorder_->inputNotices()[0];
    // The time it gives is where the sound starts in the take.
    std::smatch from;
    ASSERT_TRUE(std::regex_search(recorder_->inputNotices()[0], from,
                                  std::regex(R"(from (\d+):(\d+\.\d))")))
        << recorder_->inputNotices()[0];
    EXPECT_NEAR(std::stod(from[1]) * 60 + std::stod(from[2]), backAt, 0.15)
        << recorder_->inputNotices()[0];
}

TEST_F(RealRecordingFaults, AChosenMicrophoneMissingAtTheStartIsRecordedOnlyOnceItIsThere) {
    for (const char* tool : {"pactl", "parecord"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    for (auto source :
         {RecordOptions::Source::display(firstDisplay()), RecordOptions::Source::camera()}) {
        SCOPED_TRACE(source.kind == RecordOptions::Source::Kind::camera ? "camera" : "display");
        expectAnAbsentMicrophoneOnlyOnceItIsThere(source);
    }
}

// A camera-only take with a tone already playing into the chosen microphone: its sound starts
// with its picture, though the microphone's first sound reaches a new reader only a while later.
TEST_F(RealRecordingFaults, ACameraTakesSoundStartsWithItsPicture) {
    for (const char* tool : {"pactl", "parecord"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    auto loaded = playIntoChosenOutput();
    loaded.push_back(pactl(kPlugChosen));
    RecordOptions options;
    options.source = RecordOptions::Source::camera();
    options.mic = true;
    options.micID = "velmo_chosen";
    ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "");
    ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    loop_.runFor(2);
    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    unload(loaded);

    auto movie = (*project)->folder() / "screen.mov";
    const auto info = probeMedia(movie); // the tracks point into it
    auto audio = info.audioTracks();
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_LT(audio[0]->start, 0.01) << "the sound track starts late";
    constexpr double kWindow = 0.01;
    auto levels = toneLevels(movie, audio[0]->id, 1000, kWindow);
    auto heard = std::find_if(levels.begin(), levels.end(), [](double l) { return l > 0.05; });
    ASSERT_NE(heard, levels.end()) << "the microphone's tone is missing";
    EXPECT_LT(double(heard - levels.begin()) * kWindow, 0.05) << "the sound starts late";
}

TEST_F(RealRecordingFaults, ADeadSoundServerEndsTheRecordingAndSavesWhatWasRecorded) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<std::string> failures;
    recorder_->onFailure = [&](std::exception_ptr e) { failures.push_back(test::messageOf(e)); };
    startRecording(true, true);
    loop_.runFor(2);
    pulse_->stop();
    ASSERT_TRUE(loop_.runUntil([&] { return !failures.empty(); }, 60));
    EXPECT_EQ(failures, (std::vector<std::string>{"The sound server stopped while recording. "
                                                  "What was recorded until then was saved."}));
    EXPECT_TRUE(recorder_->state().is(Kind::idle));
    auto take = recorder_->keptTake();
    ASSERT_TRUE(take);
    EXPECT_GT(take->recording.duration, 1.5);
    EXPECT_TRUE(std::filesystem::exists(take->folder() / "project.json"));
    EXPECT_EQ(Project::all(library()).size(), 1u);
    EXPECT_EQ(decodeErrors(take->folder() / "screen.mov"), "");
}

TEST_F(RealRecordingFaults, AFullDiskRefusesToStartAndLeavesNothing) {
    SmallDisk disk(library(), screenReserve() + (8 << 20));
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    ASSERT_TRUE(disk.fillUntil(screenReserve() - (1 << 20)));
    RecordOptions options;
    options.source = RecordOptions::Source::display(firstDisplay());
    EXPECT_EQ(test::messageOf(run(recorder_->prepare(options))),
              "There isn't enough free disk space to start a recording. Free some space, then "
              "try again.");
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(library()))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, (std::vector<std::filesystem::path>{"filler"}));
}

TEST_F(RealRecordingFaults, ADiskFillingUpStopsTheTakeWithAMovieThatPlaysToItsEnd) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    SmallDisk disk(library(), screenReserve() + (24 << 20));
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    std::vector<std::string> failures;
    recorder_->onFailure = [&](std::exception_ptr e) { failures.push_back(test::messageOf(e)); };
    startRecording(false, false);
    // A window moving about keeps the encoder busy.
    test::TestWindow window(*x_, {{100, 100}, {300, 200}}, 0x3366cc, "Mover", 424243);
    for (int step = 0; step < 10; ++step) {
        window.move(100 + step * 40, 100 + step * 20);
        loop_.runFor(0.2);
    }
    ASSERT_TRUE(disk.fillUntil(screenReserve() - (4 << 20)));
    ASSERT_TRUE(loop_.runUntil([&] { return !failures.empty(); }, 60));
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "The disk is almost full, so the recording stopped before it ran out "
                            "of space. What was recorded until then was saved."}));
    auto take = recorder_->keptTake();
    ASSERT_TRUE(take);
    EXPECT_GT(take->recording.duration, 1.5);
    auto all = Project::all(library());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->folder(), take->folder());
    auto movie = take->folder() / "screen.mov";
    EXPECT_EQ(decodeErrors(movie), "");
    EXPECT_NEAR(probeMedia(movie).firstVideo()->duration, take->recording.duration, 0.25);
}

// Another program fills the disk to the last byte in one go: the recording stops, says why, and
// its take is in the library at once with a movie that decodes cleanly to its last whole part.
TEST_F(RealRecordingFaults, ADiskFilledAtOnceKeepsTheTakeWithAMovieThatDecodesCleanly) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    SmallDisk disk(library(), screenReserve() + (64 << 20));
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    std::vector<std::string> failures;
    recorder_->onFailure = [&](std::exception_ptr e) { failures.push_back(test::messageOf(e)); };
    startRecording(false, true);
    test::TestWindow window(*x_, {{100, 100}, {300, 200}}, 0x3366cc, "Mover", 424243);
    for (int step = 0; step < 15; ++step) {
        window.move(100 + step * 40, 100 + step * 20);
        loop_.runFor(0.2);
    }
    const double filledAt = elapsed();
    disk.fillUntil(0); // may come short of the last bytes, which the recording takes meanwhile
    for (int step = 0; step < 10 && failures.empty(); ++step) {
        window.move(700 - step * 40, 300 - step * 20);
        loop_.runFor(0.2);
    }
    ASSERT_TRUE(loop_.runUntil([&] { return !failures.empty(); }, 60));
    // Either the writer's next write or the space check at the next tick notices first; on a
    // loaded machine it may be the check, whose stop keeps the movie's end too.
    const std::vector<std::string> either{
        "The disk became full, so the recording stopped. What was recorded until then was saved.",
        "The disk is almost full, so the recording stopped before it ran out of space. What was "
        "recorded until then was saved."};
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(std::find(either.begin(), either.end(), failures[0]), either.end()) << failures[0];
    EXPECT_TRUE(recorder_->state().is(Kind::idle));
    auto take = recorder_->keptTake();
    ASSERT_TRUE(take);
    auto all = Project::all(library());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->folder(), take->folder());
    auto movie = take->folder() / "screen.mov";
    EXPECT_EQ(decodeErrors(movie), "");
    // Everything recorded until the disk filled: the space held back for the take lets the
    // encoder's and the muxer's last pictures in.
    EXPECT_GT(take->recording.duration, filledAt - 0.2);
    EXPECT_NEAR(probeMedia(movie).duration, take->recording.duration, 0.05);
    EXPECT_FALSE(std::filesystem::exists(take->folder() / kSpaceReserveFile));
    EXPECT_FALSE(std::filesystem::exists(take->folder() / "progress.json"));
}

// The screen changes its size while a display take records: the take can't follow (one picture
// size, one pointer frame), so it ends there, saved at its own size, and says why.
TEST_F(RealRecordingFaults, AScreenSizeChangeEndsTheTakeAndSavesIt) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<std::string> failures;
    recorder_->onFailure = [&](std::exception_ptr e) { failures.push_back(test::messageOf(e)); };
    startRecording(false, false);
    loop_.runFor(1.5);
    test::resizeScreen(*x_, 1024, 576);
    ASSERT_TRUE(loop_.runUntil([&] { return !failures.empty(); }, 60));
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "The display's resolution or arrangement changed, so the recording "
                            "stopped. What was recorded until then was saved."}));
    EXPECT_TRUE(recorder_->state().is(Kind::idle));
    auto take = recorder_->keptTake();
    ASSERT_TRUE(take);
    EXPECT_GT(take->recording.duration, 1.0);
    EXPECT_EQ(take->recording.pixelSize, (Size{1280, 720}));
    EXPECT_EQ(decodeErrors(take->folder() / "screen.mov"), "");
    EXPECT_EQ(Project::all(library()).size(), 1u);
}

} // namespace
} // namespace velmo
