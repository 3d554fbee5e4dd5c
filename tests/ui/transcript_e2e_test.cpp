// Cutting words from the transcript in the real velmo on a private desktop: a take whose voice
// says "go forward ten meters", and after a pause "do something" as it ends, is transcribed from
// the Text tab; on the Transcript side "do" is clicked and "something" Shift-clicked, and Cut
// removes them. The export made with the keys is shorter by those words' span, and its subtitles
// drop the line the two words made. Controls are found by name in the accessibility tree; the word
// chips are clicked with the mouse so that Shift comes with the click itself.

#include "model/captions.h"
#include "model/cut_operations.h"
#include "model/json.h"
#include "model/project_file.h"
#include "model/time_map.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/speech_fixture.h"
#include "support/take_fixture.h"
#include "support/ui_session.h"
#include "test_paths.h"
#include "tools/transcriber.h"
#include "ui_test_support.h"

#include <QRect>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The take ends just after its last word, so a cut of the last words runs to its end.
constexpr double kTakeDuration = 5;

// Part of a 16 kHz, 16-bit mono recording, from `from` to `to` seconds; silence when empty.
std::string samples(const std::string& raw, double from, double to) {
    const auto at = [&](double s) {
        return std::min(raw.size(), static_cast<std::size_t>(s * 16000) * 2);
    };
    return raw.substr(at(from), at(to) - at(from));
}
std::string silence(double seconds) {
    return std::string(static_cast<std::size_t>(seconds * 16000) * 2, '\0');
}

class TranscriptApp : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped()) return;
        go = speechSample("goforward.raw");
        something = speechSample("something.raw");
        if (!go || !something) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
        if (Transcriber::locales().empty()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
        if (!haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
        if (runCapturing({"/usr/bin/python3", "-c", "import pyatspi"}).status != 0)
            GTEST_SKIP() << "python3-pyatspi is not installed";
        videos = session->home() / "Videos";
        fs::create_directories(videos);
    }

    // The voice: "go forward ten meters", 1.5 s of silence, "do something".
    void makeTake() {
        take = session->library() / "Velmo 2026-05-01 at 09.00.00";
        const fs::path voice = shotDir.path() / "voice.raw";
        std::ofstream(voice, std::ios::binary)
            << silence(0.5) << samples(readText(*go), 0.25, 2.3) << silence(1.5)
            << samples(readText(*something), 1.25, 2.2);
        makeVoiceTake(take, {.tracks = {{.speech = voice}},
                             .labels = std::vector<std::string>{"mic"},
                             .duration = kTakeDuration});
        writeText(session->settingsFile(),
                  R"({"velmo.exportPreset":"web","velmo.captionLocale":")" +
                      Transcriber::locales().front() + "\"}");
    }

    RunResult accessible(const std::string& verb, const std::string& name,
                         const std::string& role = {}) {
        return session->accessible(verb, name, role);
    }
    bool press(const std::string& name) {
        return accessible("press", name, "push button").status == 0;
    }
    // Segments are radio buttons whose action picks without a click: click them as a user would.
    bool clickSegment(const std::string& name) {
        const auto box = find(name, "radio button");
        if (box) clickAt(*box, false);
        return box.has_value();
    }
    // Where a control shows on the screen.
    std::optional<QRect> find(const std::string& name, const std::string& role) {
        const RunResult r = accessible("find", name, role);
        if (r.status != 0) return std::nullopt;
        std::istringstream in(r.output);
        int x = 0, y = 0, w = 0, h = 0;
        if (!(in >> x >> y >> w >> h)) return std::nullopt;
        return QRect(x, y, w, h);
    }
    void clickAt(const QRect& box, bool shift) {
        session->xdotool({"mousemove", "--sync", std::to_string(box.center().x()),
                          std::to_string(box.center().y())});
        if (shift) session->xdotool({"keydown", "shift"});
        session->xdotool({"click", "1"});
        if (shift) session->xdotool({"keyup", "shift"});
        std::this_thread::sleep_for(300ms);
    }
    ProjectFile stored() const { return ProjectFile::decode(readText(take / "project.json")); }
    std::vector<Word> words() const {
        return json::decode<Transcript>(readText(take / "transcript.json")).words;
    }
    std::optional<fs::path> exported(const std::string& extension) const {
        for (const auto& entry : fs::directory_iterator(videos))
            if (entry.path().extension() == extension &&
                entry.path().filename().string().rfind('.', 0) != 0)
                return entry.path();
        return std::nullopt;
    }
    bool hiddenFile() const {
        for (const auto& entry : fs::directory_iterator(videos))
            if (entry.path().filename().string().rfind('.', 0) == 0) return true;
        return false;
    }

    std::optional<fs::path> go, something;
    fs::path videos, take;
    std::string window;
};

TEST_F(TranscriptApp, CutWordsLeaveTheExportAndItsSubtitles) {
    makeTake();
    velmo = session->launch(VELMO_BINARY, {},
                            {"QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    window = session->waitForWindow("Brisora Recorder", 60s).value_or("");
    ASSERT_FALSE(window.empty()) << "no main window";
    session->xdotool({"windowsize", "--sync", window, "1500", "960"});
    std::this_thread::sleep_for(1500ms);
    firstCardMenuItem(*session, window, 1); // "Edit Recording"

    // The Text tab, then Transcribe; the switch shows once the words are in.
    ASSERT_TRUE(waitFor([&] { return clickSegment("Text"); }, 60)) << "no Text tab";
    const bool transcribe = waitFor([&] { return press("Transcribe"); }, 30);
    if (!transcribe) session->shot(window, "e2e-transcript-no-button");
    ASSERT_TRUE(transcribe) << "no Transcribe button among: "
                            << accessible("names", "push button").output;
    session->shot(window, "e2e-transcript-transcribing");
    ASSERT_TRUE(waitFor([&] { return clickSegment("Transcript"); }, 180))
        << "no Captions/Transcript switch";
    std::this_thread::sleep_for(500ms);
    session->shot(window, "e2e-transcript-words");

    const std::vector<Word> heard = words();
    std::string said;
    for (const Word& w : heard)
        said += w.text + " ";
    std::size_t doAt = heard.size(), somethingAt = heard.size();
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (heard[i].text == "do") doAt = i;
        if (heard[i].text == "something") somethingAt = i;
    }
    ASSERT_LT(doAt, heard.size()) << said;
    ASSERT_EQ(somethingAt, doAt + 1) << said;
    const std::size_t lines = stored().edit.captions.size();
    ASSERT_EQ(lines, 2u) << "a line each side of the pause: " << said;

    // Click "do", Shift-click "something", Cut.
    std::optional<QRect> first, second;
    ASSERT_TRUE(waitFor([&] { return (first = find("do", "push button")).has_value(); }, 20));
    clickAt(*first, false);
    ASSERT_TRUE(waitFor([&] { return (second = find("something", "push button")).has_value(); }));
    clickAt(*second, true);
    session->shot(window, "e2e-transcript-picked");
    ASSERT_TRUE(find("Cut", "push button")) << "Cut shows for the picked words";
    ASSERT_TRUE(press("Cut"));
    ASSERT_TRUE(waitFor([&] { return stored().edit.cuts.size() == 1; }, 20)) << "no cut saved";
    std::this_thread::sleep_for(500ms);
    session->shot(window, "e2e-transcript-cut");
    const Edit edit = stored().edit;
    const auto span = wordSpan(heard, doAt, somethingAt, kTakeDuration);
    ASSERT_TRUE(span);
    EXPECT_NEAR(edit.cuts[0].start, span->first, 1e-6);
    EXPECT_NEAR(edit.cuts[0].end, span->second, 1e-6);
    EXPECT_TRUE(find("do, removed", "push button")) << "the cut words are struck through";

    // Export with the keys: Ctrl+E, Export, and the proposed name in the save dialog.
    std::optional<std::string> sheet;
    for (int tries = 0; tries < 20 && !sheet; ++tries) {
        session->key(window, "ctrl+e");
        sheet = session->waitForWindow("Export", 3s);
    }
    ASSERT_TRUE(sheet) << "no export sheet";
    std::this_thread::sleep_for(500ms);
    session->key(*sheet, "Return");
    const auto dialog = session->waitForWindow("Save Export", 20s);
    ASSERT_TRUE(dialog) << "no save dialog";
    std::this_thread::sleep_for(500ms);
    session->key(*dialog, "Return");
    std::optional<fs::path> movie, subtitles;
    ASSERT_TRUE(waitFor(
        [&] {
            movie = exported(".mp4");
            subtitles = exported(".srt");
            return movie && subtitles && !hiddenFile();
        },
        180))
        << "no movie with subtitles in " << videos;
    session->shot(*sheet, "e2e-transcript-exported");

    const std::string probe = commandOutput(
        "ffprobe -v error -show_entries format=duration -of compact '" + movie->string() + "'");
    const auto at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    const double length = std::stod(probe.substr(at + 9));
    EXPECT_NEAR(length, kTakeDuration - (span->second - span->first), 0.1) << probe;
    EXPECT_NEAR(length, TimeMap::finished(kTakeDuration, edit).length(), 0.1) << probe;

    // The subtitles: the first line only, timed on the finished video.
    const std::string srt = readText(*subtitles);
    EXPECT_EQ(srt, Captions::srt(edit.captions, TimeMap::finished(kTakeDuration, edit)));
    EXPECT_EQ(srt.rfind("1\n", 0), 0u) << srt;
    EXPECT_EQ(srt.find("\n2\n"), std::string::npos) << srt;
    EXPECT_EQ(srt.find("something"), std::string::npos) << srt;
    EXPECT_NE(srt.find("forward"), std::string::npos) << srt;
}

} // namespace
} // namespace velmo::test
