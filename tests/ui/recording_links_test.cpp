// Links against a real recorder on fake backends: each link, allowed or not, in each state.

#include "app/record_link.h"
#include "capture/recorder_fixture.h"
#include "model/json.h"
#include "support/take_fixture.h"
#include "ui/shell/app_state.h"
#include "ui/shell/qt_main_loop.h"
#include "ui/shell/recording_commands.h"
#include "ui/shell/recording_links.h"
#include "ui_test_support.h"

#include <fstream>

namespace velmo::test {
namespace {

using Kind = Recorder::State::Kind;

// Counts the commands: 0 start, 1 pause or resume, 2 stop.
class CountingActions final : public ui::RecordingCommands {
public:
    std::optional<std::string> start(Outcome) override {
        calls.push_back(0);
        return std::nullopt;
    }
    void pauseOrResume() override { calls.push_back(1); }
    void stop(Outcome) override { calls.push_back(2); }
    void screenshot(RecordOptions::Source) override { calls.push_back(3); }
    std::vector<int> calls;
};

class RecordingLinksTest : public RecorderTest {
protected:
    QApplication& qt = uiApp();
    ui::QtMainLoop qtLoop;
    ui::AppState state{{qtLoop, settings, dir / "library", recorder.get(), {}, {}, {}}};
    CountingActions actions;
    ui::RecordingLinks links{state, &actions};
    const InstanceLink::Outcome unheard = [](const std::optional<std::string>&) {};

    void enterState(Kind kind) {
        if (kind == Kind::idle) return;
        record();
        if (kind == Kind::paused) recorder->pause();
        ASSERT_TRUE(recorder->state().is(kind));
    }
};

struct LinkCase {
    const char* link;
    bool ours;      // refused with the notice when links are off
    int shortcut;   // the recording action called (any state), -1 none
    Kind pauseFrom; // the state in which it pauses or resumes; idle: never
    // Allowed, it is refused with "Not recording." when nothing records.
    bool needsTake = false;
};

const LinkCase kLinks[] = {
    {"velmo://record/start", true, 0, Kind::idle},
    {"velmo://record/stop", true, 2, Kind::idle},
    {"velmo://record/pause", true, -1, Kind::recording, true},
    {"velmo://record/resume", true, -1, Kind::paused, true},
    {"velmo://record/rewind", true, -1, Kind::idle},
    {"velmo://record/pause/now", true, -1, Kind::idle},
    {"velmo://other/start", false, -1, Kind::idle},
    {"velmo://me@record/stop", false, -1, Kind::idle},
    {"velmo://record:1/stop", false, -1, Kind::idle},
    {"file:///etc/passwd", false, -1, Kind::idle},
};

TEST_F(RecordingLinksTest, EachLinkAllowedOrNotInEachState) {
    for (bool allowed : {false, true}) {
        for (Kind kind : {Kind::idle, Kind::recording, Kind::paused}) {
            for (const auto& c : kLinks) {
                SCOPED_TRACE(std::string(c.link) + (allowed ? " allowed" : " refused") +
                             " in state " + std::to_string(int(kind)));
                // A fresh recorder state for every case.
                if (!recorder->state().is(Kind::idle)) run(recorder->discard(false));
                settings.set(RecordLink::kAllowKey, allowed);
                state.setNotice(std::nullopt);
                actions.calls.clear();
                enterState(kind);

                const auto verdict = links.handle(c.link, unheard);

                EXPECT_EQ(state.notice().has_value(), c.ours && !allowed);
                // The link's sender hears why it was refused, or that nothing records (the
                // window says nothing then), or waits to hear how a start or a stop ended.
                const bool notRecording = allowed && c.needsTake && kind == Kind::idle;
                EXPECT_EQ(verdict.refusal.has_value(), (c.ours && !allowed) || notRecording);
                if (notRecording) {
                    EXPECT_EQ(verdict.refusal, "Not recording.");
                }
                EXPECT_EQ(verdict.later, allowed && c.shortcut >= 0);
                const auto called =
                    allowed && c.shortcut >= 0 ? std::vector<int>{c.shortcut} : std::vector<int>{};
                EXPECT_EQ(actions.calls, called);
                Kind expected = kind;
                if (allowed && c.pauseFrom == kind && kind != Kind::idle)
                    expected = kind == Kind::recording ? Kind::paused : Kind::recording;
                EXPECT_TRUE(recorder->state().is(expected));
            }
        }
    }
}

TEST_F(RecordingLinksTest, AStoredTextIsNotAYes) {
    settings.set(RecordLink::kAllowKey, "true");
    links.handle("velmo://record/start", unheard);
    EXPECT_TRUE(actions.calls.empty());
    // The notice names the settings section that holds the switch.
    EXPECT_NE(state.notice().value_or("").find("under Links and Terminal"), std::string::npos);
    EXPECT_EQ(state.noticeTitle(), "Recording link blocked");
}

// The user turns links off by hand and leaves the file unreadable (a trailing comma): the links
// are refused at once, saying why, and the file stays as the user wrote it.
TEST_F(RecordingLinksTest, AnUnreadableSettingsFileRefusesLinks) {
    settings.set(RecordLink::kAllowKey, true);
    const std::string edit = "{\"velmo.allowLinks\": false,}";
    std::ofstream(settings.file()) << edit;
    const auto verdict = links.handle("velmo://record/start", unheard);
    EXPECT_TRUE(actions.calls.empty());
    ASSERT_TRUE(verdict.refusal);
    EXPECT_NE(verdict.refusal->find("can't read its settings"), std::string::npos)
        << *verdict.refusal;
    EXPECT_NE(verdict.refusal->find("is damaged"), std::string::npos) << *verdict.refusal;
    EXPECT_NE(state.notice().value_or("").find("is damaged"), std::string::npos);
    // Whatever the app stores meanwhile turns nothing back on in the file.
    EXPECT_THROW(settings.set("velmo.lastCapture", Json::object()), VelmoError);
    EXPECT_EQ(test::readText(settings.file()), edit);
}

} // namespace
} // namespace velmo::test
