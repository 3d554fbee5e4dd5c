/*
 * Checks the rules that turn a user's recording choices into a request, using plain values and a
 * settings file in a temporary folder, so no screen, microphone or camera is needed. Choices are
 * read from the settings and written back to them, and options() makes a request from them or
 * gives none while the mode lacks its target. The saved area and the hidden apps travel as
 * comma-separated text, so their parsing and writing are checked on their own. captureMessages()
 * sets the same choices against facts about the system and lists the warnings in a fixed order.
 */
#include "model/json.h"
#include "support/temp_dir.h"
#include "ui/recording/capture_choices.h"

#include <cmath>
#include <gtest/gtest.h>

namespace velmo::ui {
namespace {

TEST(CaptureChoices, StoredAreaText) {
    struct Case {
        const char* text;
        std::optional<SavedArea> area;
    } cases[] = {
        {"", std::nullopt},
        {"1,120.0,80.0,1280.0,720.0", SavedArea{1, {{120, 80}, {1280, 720}}}},
        {",1,,120,80,1280,720,", SavedArea{1, {{120, 80}, {1280, 720}}}},
        // An unreadable sixth piece is skipped before counting; four numbers are too few.
        {"1,120,80,1280,720,abc", SavedArea{1, {{120, 80}, {1280, 720}}}},
        {"1,120,80,1280", std::nullopt},
        {"2.9,0,0,40,40", SavedArea{2, {{0, 0}, {40, 40}}}},
        {"-0.5,0,0,40,40", SavedArea{0, {{0, 0}, {40, 40}}}},
        {"-1,0,0,40,40", std::nullopt},
        {"4294967296,0,0,40,40", std::nullopt},
        {"nan,0,0,40,40", std::nullopt},
        // Numbers nothing could be recorded from read as no area.
        {"1,0,0,inf,40", std::nullopt},
        {"1,0,0,nan,40", std::nullopt},
        {"1,0,0,-40,40", std::nullopt},
        {"1,-5,0,40,40", std::nullopt},
        {"1,0,0,1e300,40", std::nullopt},
        // " 0" is no number and is skipped, so the other five make the area.
        {"1, 0,0,40,40,7", SavedArea{1, {{0, 40}, {40, 7}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseArea(c.text), c.area) << c.text;

    EXPECT_EQ(formatArea(1, {{120, 80}, {1280, 720}}), "1,120.0,80.0,1280.0,720.0");
    EXPECT_EQ(formatArea(7, {{0.1, 2.5}, {1280.9, 1e16}}), "7,0.1,2.5,1280.9,1e+16");
    // A third has no exact decimal form, so the area comes back equal only if enough digits are
    // written. The display number is above 2147483647, the signed 32-bit limit, so it must stay
    // unsigned throughout.
    Rect odd{{1.0 / 3, 0}, {640.125, 480}};
    EXPECT_EQ(parseArea(formatArea(4000000000u, odd)), (SavedArea{4000000000u, odd}));
}

TEST(CaptureChoices, ModeToRequest) {
    CaptureChoices c;
    c.displayID = 5;
    c.micID = "usb-mic";
    c.camID = "cam-1";
    c.cam = true;
    c.micChannel = MicChannel::left;
    auto o = c.options();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->source, RecordOptions::Source::display(5));
    // Only the camera was switched on above; the microphone, system sound and countdown are on by
    // default.
    EXPECT_TRUE(o->mic && o->systemAudio && o->camera && o->countdown);
    EXPECT_EQ(o->micID, "usb-mic");
    EXPECT_EQ(o->cameraID, "cam-1");
    EXPECT_EQ(o->micChannel, MicChannel::left);
    // The preview key holds the display but neither device, and the monitor key holds the devices
    // but not the display number, so changing one choice needn't alter both keys.
    EXPECT_EQ(c.previewKey(), "display|5|0||");
    EXPECT_EQ(c.monitorKey(), "true|usb-mic|true|cam-1|display");

    // The same choices go from mode to mode, so whatever was set earlier stays in place and must
    // not leak into a request it doesn't belong to.
    c.mode = CaptureMode::window;
    EXPECT_FALSE(c.options()); // nothing chosen yet
    c.windowID = 9;
    EXPECT_EQ(c.options()->source, RecordOptions::Source::window(9));

    c.mode = CaptureMode::area;
    EXPECT_FALSE(c.options());
    c.savedArea = "3,10.0,20.0,300.0,200.0";
    EXPECT_EQ(c.options()->source, RecordOptions::Source::area(3, {{10, 20}, {300, 200}}));

    // Camera mode: no system sound or second camera, but the chosen camera device.
    c.mode = CaptureMode::camera;
    // An empty microphone id becomes no id in the request, not an empty one.
    c.micID.clear();
    o = c.options();
    EXPECT_EQ(o->source, RecordOptions::Source::camera());
    EXPECT_FALSE(o->systemAudio);
    // The camera switch is still on, yet the request has no extra camera, because here the camera
    // is the source itself.
    EXPECT_FALSE(o->camera);
    EXPECT_EQ(o->cameraID, "cam-1");
    EXPECT_EQ(o->micID, std::nullopt);
}

TEST(CaptureChoices, SettingsRoundTripAndDefaults) {
    test::TempDir dir;
    Settings settings(dir / "settings.json");
    auto fresh = CaptureChoices::read(settings);
    EXPECT_EQ(fresh.mode, CaptureMode::display);
    EXPECT_TRUE(fresh.mic && fresh.sys && fresh.countdown);
    EXPECT_FALSE(fresh.cam || fresh.recordKeys);
    EXPECT_EQ(fresh.countdownSeconds, 3);
    // Stored words that match no known choice read as the defaults, so an odd settings file still
    // gives usable choices.
    settings.set("velmo.mode", "hologram");
    settings.set("velmo.micChannel", "sideways");
    EXPECT_EQ(CaptureChoices::read(settings).mode, CaptureMode::display);
    EXPECT_EQ(CaptureChoices::read(settings).micChannel, MicChannel::asRecorded);

    fresh.mode = CaptureMode::area;
    fresh.micChannel = MicChannel::mix;
    fresh.cam = true;
    // This also replaces the two unknown words stored above, so the values read back can't be the
    // defaults.
    fresh.write(settings);
    auto back = CaptureChoices::read(settings);
    EXPECT_EQ(back.mode, CaptureMode::area);
    EXPECT_EQ(back.micChannel, MicChannel::mix);
    EXPECT_TRUE(back.cam);
}

TEST(CaptureChoices, WindowNamesAndTheKeptChoice) {
    WindowInfo a{1, {}, 0, 10, "org.term", "Terminal", "~/src"};
    WindowInfo b{2, {}, 0, 11, "firefox", "Firefox", "Firefox"};
    WindowInfo c{3, {}, 0, 0, "", "", "<b>bold</b>"};
    EXPECT_EQ(windowName(a), "Terminal — ~/src");
    EXPECT_EQ(windowName(b), "Firefox");
    // A window without an app name is called "Window", and the markup in its title is kept as
    // plain characters. In the case before, a title equal to the app's name isn't repeated.
    EXPECT_EQ(windowName(c), "Window — <b>bold</b>");
    EXPECT_EQ(keptWindow({a, b}, 2u), 2u);
    // Window 7 is no longer in the list, so the first one takes its place; the same happens when
    // nothing was chosen before.
    EXPECT_EQ(keptWindow({a, b}, 7u), 1u);
    EXPECT_EQ(keptWindow({}, 7u), std::nullopt);
    EXPECT_EQ(keptWindow({b}, std::nullopt), 2u);
}

TEST(CaptureChoices, MessagesInOrder) {
    using A = SetupReport::Access;
    CaptureChoices c;
    // In display mode the camera warning depends on this switch, so it has to be on for all five
    // messages to appear.
    c.cam = true;
    CaptureFacts facts;
    facts.error = "The display went away.";
    facts.report.screen = {A::notAllowed, "No X11 display was found."};
    facts.report.microphone = {A::notAllowed, "x"};
    facts.report.camera = {A::notAllowed, "y"};
    // The limit itself still warns; one byte more, used further down, doesn't.
    facts.freeBytes = kLowSpaceBytes;
    auto all = captureMessages(c, facts);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], "The display went away.");
    EXPECT_TRUE(offersFix(all[1]));
    EXPECT_NE(all[2].find("sound server"), std::string::npos);
    EXPECT_NE(all[3].find("camera"), std::string::npos);
    EXPECT_EQ(all[4], "Less than 2 GB of disk space is left. A long recording may not fit.");
    EXPECT_FALSE(offersFix(all[0]) || offersFix(all[2]) || offersFix(all[4]));

    // At the boundary, with the camera off and no error: nothing.
    facts = {};
    facts.report.screen.access = facts.report.microphone.access = A::allowed;
    facts.report.camera = {A::notAllowed, "y"};
    facts.freeBytes = kLowSpaceBytes + 1;
    c.cam = false;
    EXPECT_TRUE(captureMessages(c, facts).empty());
    // Camera mode warns about the camera whatever the switch says, and not about the screen.
    c.mode = CaptureMode::camera;
    // Screen access is refused here, yet the single message is about the camera, as this mode
    // doesn't record the screen.
    facts.report.screen.access = A::notAllowed;
    auto camera = captureMessages(c, facts);
    ASSERT_EQ(camera.size(), 1u);
    EXPECT_NE(camera[0].find("camera"), std::string::npos);
    // Microphone and system sound off: no sound-server warning.
    c.mode = CaptureMode::display;
    c.mic = c.sys = false;
    // Access is still refused, so the empty list comes from the two switches and not from a
    // working microphone.
    facts.report.microphone.access = A::notAllowed;
    facts.report.screen.access = A::allowed;
    EXPECT_TRUE(captureMessages(c, facts).empty());
}

TEST(CaptureChoices, HiddenAppsTitleAndStoredText) {
    EXPECT_EQ(hiddenAppsTitle(""), "Hide Windows from Recording…");
    EXPECT_EQ(hiddenAppsTitle(",,"), "Hide Windows from Recording…");
    // Empty pieces aren't counted: only bravo and alpha remain, which makes 2.
    EXPECT_EQ(hiddenAppsTitle(",bravo,,alpha"), "Hidden apps: 2…");
    EXPECT_EQ(hiddenAppsTitle(" a"), "Hidden apps: 1…"); // not trimmed
    // The result is sorted whatever the order given, and adding a name already in the list doesn't
    // repeat it.
    EXPECT_EQ(withHiddenApp({"bravo", "alpha"}, "charlie", true), "alpha,bravo,charlie");
    EXPECT_EQ(withHiddenApp({"alpha", "bravo"}, "alpha", true), "alpha,bravo");
    EXPECT_EQ(withHiddenApp({"alpha", "bravo"}, "alpha", false), "bravo");
    EXPECT_EQ(withHiddenApp({"alpha"}, "alpha", false), "");
}

} // namespace
} // namespace velmo::ui
