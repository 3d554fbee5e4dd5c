// The real velmo's editor on a private desktop, driven by xdotool: a take opened from the library
// plays in the preview, the single keys edit it, Ctrl+Z undoes, Ctrl+S changes nothing, and the
// toolbar's aspect is one undo step. What the window shows is read from screenshots (the picture
// of a pattern movie carries its frame number; the toolbar's text is read by text recognition).

#include "app/saved_automation.h"
#include "editor/editor_model.h"
#include "model/project_file.h"
#include "pattern_picture.h"
#include "platform/files/settings.h"
#include "settled_stem.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/ui_session.h"
#include "test_paths.h"
#include "ui_test_support.h"

#include <QImage>
#include <chrono>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The editor's preview draws 60 frames a second; a paused picture shows the one nearest the
// playhead.
constexpr double kPreviewFps = 60;
ProjectFile stored(const fs::path& take) {
    return ProjectFile::decode(readText(take / "project.json"));
}

class EditorApp : public DesktopTest {
protected:
    // A pattern take of `seconds` (75.4 unless told) with 2 s zooms at 10, 20 and 30 s where
    // they fit, and no padding, so the picture shows the frames.
    fs::path makePatternTake(const std::string& name, bool still = false, bool camera = false,
                             double cameraOffset = 0, double seconds = 75.4) {
        const fs::path folder = session->library() / name;
        fs::create_directories(folder);
        MovieSpec spec;
        spec.frames = still ? 30 : int(std::lround(seconds * 30));
        writePatternMovie(folder / "screen.mov", spec);
        if (camera) writePatternMovie(folder / "camera.mov", spec);
        Recording r;
        r.hasCamera = camera;
        r.cameraOffset = cameraOffset;
        r.duration = still ? 1 : seconds;
        r.pixelSize = {320, 240};
        if (still) r.still = true;
        Edit e;
        for (double at : {10.0, 20.0, 30.0})
            if (at + 2 <= r.duration)
                e.zooms.push_back(Zoom{.start = at, .end = at + 2, .scale = 2});
        e.style.padding = 0;
        Project take(folder, r, e);
        take.save();
        return folder;
    }

    std::string launch(const std::vector<std::string>& env = {}) {
        velmo = session->launch(VELMO_BINARY, {}, env);
        auto id = session->waitForWindow(kMainTitle, 60s);
        EXPECT_TRUE(id) << "no main window";
        return id.value_or("");
    }

    // The toolbar's title block: the take's name and its summary line.
    std::string titleText(const std::string& window) {
        return textIn(capture(window), QRect(60, 22, 240, 40), false, "e2e-editor-title-text");
    }
    // The label of the toolbar's prominent (accent-filled) button; empty when there is none.
    std::string prominentText(const std::string& window) {
        const QImage shot = capture(window);
        QRect box;
        for (int y = 0; y < std::min(shot.height(), 80); ++y)
            for (int x = shot.width() / 2; x < shot.width(); ++x) {
                const QRgb p = shot.pixel(x, y);
                if (qBlue(p) > 170 && qRed(p) < 80) box |= QRect(x, y, 1, 1);
            }
        if (box.width() < 20) return {};
        return textIn(shot, box.adjusted(2, 2, -2, -2), true, "e2e-editor-button-text");
    }

    bool waitUntil(const std::function<bool()>& done, double seconds = 30) {
        return waitFor(done, seconds);
    }

    // Starts velmo at 1100 × 760 and opens the library's first take in the editor.
    std::string launchEditor(const std::vector<std::string>& env = {}) {
        auto window = launch(env);
        if (window.empty()) return window;
        session->xdotool({"windowsize", "--sync", window, "1100", "760"});
        std::this_thread::sleep_for(1500ms);
        openEditor(window);
        return window;
    }

    // Where the pattern shows once the layout has settled (a new lane makes the timeline
    // taller and the preview smaller): the same in two looks 300 ms apart; empty when none shows.
    QRect settledPicture(const std::string& window) {
        QRect before, now = patternRect(capture(window));
        waitUntil([&] {
            std::this_thread::sleep_for(300ms);
            before = std::exchange(now, patternRect(capture(window)));
            return !now.isEmpty() && now == before;
        });
        return now;
    }

    // Drags with the left button from one window point to another in a few steps.
    void dragMouse(const std::string& window, QPoint from, QPoint to) {
        auto moveTo = [&](QPoint p) {
            session->xdotool(
                {"mousemove", "--window", window, std::to_string(p.x()), std::to_string(p.y())});
            std::this_thread::sleep_for(60ms);
        };
        moveTo(from);
        session->xdotool({"mousedown", "1"});
        for (int i = 1; i <= 6; ++i)
            moveTo(from + (to - from) * i / 6);
        session->xdotool({"mouseup", "1"});
    }

    // "Edit Recording" from the first card's take menu.
    void openFirstTake(const std::string& window) { firstCardMenuItem(*session, window, 1); }

    // Opens the first take and waits for its editor (the summary under its title, or in the
    // dark, where that grey text doesn't read, its Export or Save Image button): until then the
    // library's card shows the same pattern, smaller, and could pass for the editor's settled
    // picture.
    void openEditor(const std::string& window) {
        openFirstTake(window);
        EXPECT_TRUE(waitUntil(
            [&] {
                if (titleText(window).find("Zooms") != std::string::npos) return true;
                const std::string button = prominentText(window);
                return button.find("Export") != std::string::npos ||
                       button.find("Save Image") != std::string::npos;
            },
            120))
            << "the editor didn't open";
    }

    // The red bubble of a text item over the picture's black upper half (the picture's own red
    // is darker and has no green; the editing frame around it is magenta).
    static QRect redBubble(const QImage& shot, const QRect& picture) {
        QRect box;
        for (int y = picture.top(); y <= picture.bottom() && y < shot.height(); ++y)
            for (int x = picture.left(); x <= picture.right() && x < shot.width(); ++x) {
                const QRgb p = shot.pixel(x, y);
                if (qRed(p) > 190 && qGreen(p) > 30 && qGreen(p) < 100 && qBlue(p) > 20 &&
                    qBlue(p) < 90)
                    box |= QRect(x, y, 1, 1);
            }
        return box;
    }

    // The white of the letters inside a bubble, clear of its rim and the editing frame's
    // handles.
    static int letters(const QImage& image, const QRect& around) {
        int n = 0;
        const QRect inner = around.adjusted(3, 3, -3, -3);
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200) ++n;
            }
        return n;
    }

    // The ruler's time at a window x: (x - origin) / pps.
    struct RulerScale {
        double origin = 0, pps = 1;
        double at(double x) const { return (x - origin) / pps; }
        int x(double t) const { return int(std::lround(origin + t * pps)); }
    };

    // A window x within 5 pixels of `near` whose ruler time lies 0.15 to 0.45 of a preview frame
    // past one, so the frame nearest the playhead is the one before it; `near` when none is.
    static int justPastAFrame(const RulerScale& scale, int near) {
        for (int d = 0; d <= 5; ++d)
            for (int x : {near - d, near + d}) {
                const double f = scale.at(x) * kPreviewFps - std::floor(scale.at(x) * kPreviewFps);
                if (f >= 0.15 && f <= 0.45) return x;
            }
        return near;
    }

    // Text items added with t right after clicks on the ruler of a 20 s take, in the language
    // `env` asks for: each shows its text (`word` is read in the first) in the picture, not an
    // empty editing frame. `times` go from late to early: each item has the room up to the one
    // before, and no other item shows at its time. The first two clicks and the items' times
    // give the ruler's scale exactly; the later clicks aim just past a frame.
    void textAfterRulerClicks(const std::vector<std::string>& env, const std::vector<double>& times,
                              const std::string& word, const std::string& shots) {
        const auto take = makePatternTake("Velmo 2026-03-06 at 09.00.00", false, false, 0, 20);
        const auto window = launchEditor(env);
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(waitUntil([&] { return shownFrame(capture(window)) == 0; }, 60))
            << "no picture";
        // An item at 0 s first: its lane is there when the timeline is measured.
        session->key(window, "t");
        ASSERT_TRUE(waitUntil([&] { return stored(take).edit.annotations.size() == 1; }));

        // The scale from the playhead at 1 s and 9 s; the window is widened or narrowed until a
        // pixel is about 1.75 preview frames, so four neighbouring pixels lie at four parts of
        // one.
        RulerScale scale;
        int top = 0;
        auto measure = [&] {
            for (int i = 0; i < 10; ++i)
                session->key(window, "Left");
            session->key(window, "Right");
            const auto one = settledStem([&] { return capture(window); }, std::nullopt);
            for (int i = 0; i < 8; ++i)
                session->key(window, "Right");
            const auto nine = settledStem([&] { return capture(window); }, one);
            if (!one || !nine) return false;
            scale.pps = (nine->x - one->x) / 8.0;
            scale.origin = one->x + 1 - scale.pps;
            top = one->top;
            return true;
        };
        ASSERT_TRUE(measure()) << "no playhead";
        constexpr double kPps = kPreviewFps / 1.75;
        for (int attempt = 0; attempt < 3 && std::abs(scale.pps - kPps) > 1.5; ++attempt) {
            const auto g = session->geometry(window);
            ASSERT_TRUE(g);
            const int width = g->width + int(std::lround((kPps - scale.pps) * 20));
            session->xdotool(
                {"windowsize", "--sync", window, std::to_string(width), std::to_string(g->height)});
            std::this_thread::sleep_for(800ms);
            ASSERT_TRUE(measure()) << "no playhead";
        }
        ASSERT_NEAR(scale.pps, kPps, 1.5);
        const QRect picture = settledPicture(window); // at 9 s: no item, no zoom
        ASSERT_FALSE(picture.isEmpty()) << "no picture";
        // The bubbles lie in the upper half; the top edge of the pattern's red quarter, blended
        // with white, would read as bubble red.
        const QRect upper(picture.left(), picture.top(), picture.width(), picture.height() / 2 - 3);

        // The first item at 1 s, for the amount of white its drawn text has.
        for (int i = 0; i < 8; ++i)
            session->key(window, "Left");
        QImage shot;
        QRect box;
        ASSERT_TRUE(waitUntil([&] {
            shot = capture(window);
            box = redBubble(shot, upper);
            return box.width() > 40 && box.height() > 12;
        })) << "no bubble";
        EXPECT_NE(textIn(shot, box, true, shots + "-text").find(word), std::string::npos);
        const int drawn = letters(shot, box);
        ASSERT_GT(drawn, 20) << "no letters in the bubble";

        std::vector<double> starts{0};
        std::optional<std::pair<int, double>> last; // the last click's x and its item's time
        std::optional<Stem> stem = findStem(shot);
        int aimed = 0, pastAFrame = 0;
        for (const double t : times) {
            SCOPED_TRACE(t);
            int x = scale.x(t);
            if (starts.size() > 2) {
                x = justPastAFrame(scale, x);
                ++aimed;
            }
            session->xdotool(
                {"mousemove", "--window", window, std::to_string(x), std::to_string(top + 11)});
            session->xdotool({"click", "1"});
            session->key(window, "t");
            ASSERT_TRUE(waitUntil([&] {
                return stored(take).edit.annotations.size() == starts.size() + 1;
            })) << "no item added";
            // The new item's time: the one not seen before (the saved items are in time order,
            // not in the order they were added).
            double at = -1;
            for (const Annotation& a : stored(take).edit.annotations)
                if (std::none_of(starts.begin(), starts.end(),
                                 [&](double s) { return std::abs(s - a.start) < 1e-9; }))
                    at = a.start;
            // The item starts at the playhead: where the click put it.
            ASSERT_NEAR(at, t, 0.2) << "the click landed elsewhere";
            stem = settledStem([&] { return capture(window); }, stem);
            ASSERT_TRUE(stem);
            EXPECT_NEAR(stem->x + 1, x, 2) << "the playhead is elsewhere";
            const double f = at * kPreviewFps - std::floor(at * kPreviewFps);
            if (f > 0.1 && f < 0.5) ++pastAFrame;
            // Two clicks and their items' times give the scale exactly.
            if (last && std::abs(at - last->second) > 0.1) {
                scale.pps = (x - last->first) / (at - last->second);
                scale.origin = x - at * scale.pps;
            }
            last = {x, at};
            starts.push_back(at);

            int found = 0;
            EXPECT_TRUE(waitUntil(
                [&] {
                    shot = capture(window);
                    box = redBubble(shot, upper);
                    found = box.width() > 40 && box.height() > 12 ? letters(shot, box) : 0;
                    return found * 2 >= drawn;
                },
                30))
                << "the item at " << at << " s shows no text: " << found << " letter pixels of "
                << drawn;
            session->shot(window, shots + "-" + std::to_string(starts.size() - 1));
        }
        EXPECT_GE(pastAFrame, aimed) << "clicks aimed just past a frame landed elsewhere";
        session->key(window, "ctrl+q");
        EXPECT_EQ(velmo->wait(30s), 0);
    }
};

TEST_F(EditorApp, OpensPlaysAndEditsATakeWithTheKeys) {
    const auto take = makePatternTake("Velmo 2026-03-01 at 09.00.00");
    const auto window = launchEditor();
    ASSERT_FALSE(window.empty());

    // The editor shows the take: its title line, and the first frame.
    std::string text;
    ASSERT_TRUE(waitUntil(
        [&] {
            text = titleText(window);
            return text.find("Zooms") != std::string::npos;
        },
        30))
        << text;
    EXPECT_NE(text.find("1:15"), std::string::npos) << text;
    EXPECT_NE(text.find("Zooms: 3"), std::string::npos) << text;
    EXPECT_NE(text.find("Cuts: 0"), std::string::npos) << text;
    text = prominentText(window);
    EXPECT_NE(text.find("Export"), std::string::npos) << text;
    session->shot(window, "e2e-editor-opened");

    // Right twice: two seconds in, frame 60 at 30 fps.
    session->key(window, "Right");
    session->key(window, "Right");
    int frame = -1;
    EXPECT_TRUE(waitUntil([&] { return (frame = shownFrame(capture(window))) == 60; }))
        << "shows frame " << frame;
    session->shot(window, "e2e-editor-frame-60");

    // Space plays: the frame number advances; Space again pauses.
    session->key(window, "space");
    EXPECT_TRUE(waitUntil([&] { return (frame = shownFrame(capture(window))) > 75; }))
        << "shows frame " << frame;
    session->key(window, "space");
    // A busy machine may play on well past frame 75 before the pause lands, and a picture held
    // up while playing looks still for a moment: once it stands still, the playhead goes back
    // under 5 s, clear of the first zoom at 10 s, until it stays there.
    auto settled = [&] {
        int still = -1;
        waitUntil([&] {
            const int now = shownFrame(capture(window));
            return now >= 0 && std::exchange(still, now) == now;
        });
        return still;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        frame = settled();
        if (frame >= 0 && frame <= 150 && settled() == frame) break;
        for (int f = frame; f > 150; f -= 30)
            session->key(window, "Left");
    }
    EXPECT_TRUE(waitUntil([&] { return (frame = shownFrame(capture(window))) <= 150; }))
        << "shows frame " << frame;

    // z adds a zoom, which is saved (0.4 s after the change, as the model's tests time it);
    // Ctrl+Z removes it; Ctrl+S changes nothing.
    session->key(window, "z");
    EXPECT_TRUE(waitUntil([&] { return stored(take).edit.zooms.size() == 4; }))
        << "the new zoom was not saved";
    session->key(window, "ctrl+z");
    EXPECT_TRUE(waitUntil([&] { return stored(take).edit.zooms.size() == 3; }));
    const Edit before = stored(take).edit;
    session->key(window, "ctrl+s");
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(stored(take).edit, before);

    // The 1:1 aspect, the middle of the picker in the middle of the toolbar, is one undo step.
    auto geometry = session->geometry(window);
    ASSERT_TRUE(geometry);
    // The toolbar is the first band below the menu bar; its middle row holds the picker.
    int toolbarY = 45;
    session->xdotool({"mousemove", "--window", window, std::to_string(geometry->width / 2),
                      std::to_string(toolbarY)});
    session->xdotool({"click", "1"});
    EXPECT_TRUE(waitUntil([&] { return stored(take).edit.style.aspect == Aspect::square; }));
    session->shot(window, "e2e-editor-square");
    session->key(window, "ctrl+z");
    EXPECT_TRUE(waitUntil([&] { return stored(take).edit.style.aspect == Aspect::wide; }));
    EXPECT_EQ(stored(take).edit.zooms.size(), 3u);

    // A cut with x, undone and redone from the menu keys.
    session->key(window, "x");
    EXPECT_TRUE(waitUntil([&] { return stored(take).edit.cuts.size() == 1; }));
    session->key(window, "ctrl+z");
    EXPECT_TRUE(waitUntil([&] { return stored(take).edit.cuts.empty(); }));
    session->key(window, "ctrl+shift+z");
    EXPECT_TRUE(waitUntil([&] { return stored(take).edit.cuts.size() == 1; }));

    // An arrow callout placed with a; its head dragged on the preview moves only the head. A
    // drag that did not land where it was aimed (the layout still settling, motion a busy
    // window took late) is made again from where the head is then.
    session->key(window, "a");
    ASSERT_TRUE(waitUntil([&] { return stored(take).edit.annotations.size() == 1; }));
    const Annotation placed = stored(take).edit.annotations[0];
    EXPECT_EQ(placed.kind, AnnotationKind::arrow);
    Annotation moved = placed;
    Point want;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QRect picture = settledPicture(window);
        ASSERT_FALSE(picture.isEmpty());
        const Annotation arrow = stored(take).edit.annotations[0];
        const QPoint head(picture.x() + int(arrow.to.x * picture.width()),
                          picture.y() + int(arrow.to.y * picture.height()));
        dragMouse(window, head, head + QPoint(-40, 30));
        want = {arrow.to.x - 40.0 / picture.width(), arrow.to.y + 30.0 / picture.height()};
        const bool landed = waitUntil([&] {
            moved = stored(take).edit.annotations[0];
            return std::abs(moved.to.x - want.x) <= 0.02 && std::abs(moved.to.y - want.y) <= 0.02;
        });
        if (landed) break;
    }
    EXPECT_EQ(moved.from, placed.from);
    EXPECT_NEAR(moved.to.x, want.x, 0.02);
    EXPECT_NEAR(moved.to.y, want.y, 0.02);
    session->shot(window, "e2e-editor-callout");
}

// F at the take's very end would store a freeze the finished video never holds: it is refused
// (no freeze is saved), while F a second before the end makes one. An arrow placed while the
// pointer was outside the recorded area lies on the picture.
TEST_F(EditorApp, FreezesOnlyWhereTheVideoHoldsThemAndCalloutsLandOnThePicture) {
    const fs::path take = session->library() / "Velmo 2026-03-05 at 09.00.00";
    fs::create_directories(take);
    writePatternMovie(take / "screen.mov"); // 3 s
    Recording r;
    r.duration = 3;
    r.pixelSize = {320, 240};
    // The pointer left the recorded area to the lower right and stayed there.
    r.cursor = {{0, 0.5, 0.5}, {1, 1.4, 1.3}, {3, 1.4, 1.3}};
    Project(take, r, Edit{}).save();
    const auto window = launchEditor();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(
        waitUntil([&] { return titleText(window).find("Zooms") != std::string::npos; }, 30));
    for (int i = 0; i < 4; ++i) // to the end: the model stops there
        session->key(window, "Right");
    session->key(window, "f");
    session->key(window, "Left");
    session->key(window, "f");
    // A save writes the whole edit: the one holding the freeze at 2 s would hold one at the end
    // too, had that been made.
    auto freezes = [&] { return stored(take).edit.freezes; };
    ASSERT_TRUE(waitUntil([&] {
        const auto now = freezes();
        return std::any_of(now.begin(), now.end(),
                           [](const Freeze& f) { return std::abs(f.at - 2) < 1e-6; });
    }));
    EXPECT_EQ(freezes().size(), 1u);
    session->key(window, "a");
    ASSERT_TRUE(waitUntil([&] { return stored(take).edit.annotations.size() == 1; }));
    const Annotation arrow = stored(take).edit.annotations[0];
    for (Point p : {arrow.from, arrow.to}) {
        EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1) << p.x << ", " << p.y;
    }
    EXPECT_GT(std::hypot(arrow.from.x - arrow.to.x, arrow.from.y - arrow.to.y), 0.05);
    session->shot(window, "e2e-editor-freeze-and-arrow");
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

// A text item starts at the playhead, where it has not faded in yet: the paused preview shows it
// whole on that very frame, its text readable, also when it is added right after a seek.
TEST_F(EditorApp, ANewTextItemShowsItsTextAtOnce) {
    const auto take = makePatternTake("Velmo 2026-03-01 at 09.00.00");
    const auto window = launchEditor();
    ASSERT_FALSE(window.empty());
    const QRect picture = settledPicture(window);
    ASSERT_FALSE(picture.isEmpty()) << "no picture";
    session->key(window, "t");
    ASSERT_TRUE(waitUntil([&] { return stored(take).edit.annotations.size() == 1; }));
    EXPECT_EQ(stored(take).edit.annotations[0].start, 0) << "at the playhead";
    auto bubble = [&](const QImage& shot) { return redBubble(shot, picture); };
    QImage shot;
    QRect box;
    EXPECT_TRUE(waitUntil(
        [&] {
            shot = capture(window);
            box = bubble(shot);
            return box.width() > 40 && box.height() > 12;
        },
        120))
        << "no bubble in the picture at " << picture.x() << "," << picture.y() << " "
        << picture.width() << "x" << picture.height();
    session->shot(window, "e2e-editor-new-text-item");
    ASSERT_GT(box.width(), 40);
    ASSERT_NE(textIn(shot, box, true, "e2e-editor-new-text-item-text").find("Your note"),
              std::string::npos);
    // The text read above gives the amount of white a drawn "Your note" has.
    const int drawn = letters(shot, box);
    ASSERT_GT(drawn, 20) << "no letters in the bubble";

    // Added right after a seek, again and again: each shows its text without another seek. The
    // seeks land away from the zooms, past the item before.
    std::size_t added = 1;
    for (int seconds : {4, 4, 6, 4}) {
        for (int i = 0; i < seconds; ++i)
            session->key(window, "Right");
        session->key(window, "t");
        ++added;
        ASSERT_TRUE(waitUntil([&] { return stored(take).edit.annotations.size() == added; }));
        int found = 0;
        EXPECT_TRUE(waitUntil(
            [&] {
                shot = capture(window);
                box = bubble(shot);
                found = box.width() > 40 && box.height() > 12 ? letters(shot, box) : 0;
                return found * 2 >= drawn;
            },
            60))
            << "item " << added << " shows no text: " << found << " letter pixels of " << drawn;
        session->shot(window, "e2e-editor-text-after-seek-" + std::to_string(added));
    }

    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

// A text item added with t right after a click on the ruler shows its text in the picture: ten
// times, between frames, inside and outside the zoom at 10 s.
TEST_F(EditorApp, ATextItemAddedAfterARulerClickShowsItsText) {
    textAfterRulerClicks({}, {19.2, 17.6, 16.3, 14.9, 13.1, 12.4, 11.3, 10.2, 9.1, 7.5}, "note",
                         "e2e-editor-text-after-ruler-click");
}

// The same in German, whose item says "Ihre Notiz".
TEST_F(EditorApp, ATextItemAddedAfterARulerClickShowsItsTextInGerman) {
    textAfterRulerClicks({"LANGUAGE=de:en", "LANG=de_DE.UTF-8"}, {17.6, 16.3, 13.1, 9.1}, "Notiz",
                         "e2e-editor-text-after-ruler-click-de");
}

// Lanes added past four scroll inside the timeline, so the preview keeps its size; the ruler
// stays in place while they scroll.
TEST_F(EditorApp, ThePreviewKeepsItsSizeAsLanesAreAdded) {
    const auto take = makePatternTake("Velmo 2026-03-01 at 09.00.00");
    const auto window = launch();
    ASSERT_FALSE(window.empty());
    session->xdotool({"windowsize", "--sync", window, "1400", "850"});
    std::this_thread::sleep_for(1500ms);
    openEditor(window);
    const QRect one = settledPicture(window); // the Zoom lane
    ASSERT_FALSE(one.isEmpty()) << "no picture";

    // A freeze at 5 s, a cut at 15 s and a mask at 40 s: Zoom, Cut, Speed and Mask.
    auto seekBy = [&](int seconds) {
        for (int i = 0; i < seconds; ++i)
            session->key(window, "Right");
    };
    seekBy(5);
    session->key(window, "f");
    seekBy(10);
    session->key(window, "x");
    seekBy(25);
    session->key(window, "m");
    ASSERT_TRUE(waitUntil([&] {
        const Edit e = stored(take).edit;
        return e.freezes.size() == 1 && e.cuts.size() == 1 && e.masks.size() == 1;
    }));
    const QRect four = settledPicture(window);
    // A fifth lane: an arrow at 45 s, looked at past its end (its red would read as picture).
    seekBy(5);
    session->key(window, "a");
    ASSERT_TRUE(waitUntil([&] { return stored(take).edit.annotations.size() == 1; }));
    seekBy(5);
    const QRect five = settledPicture(window);
    session->shot(window, "e2e-editor-five-lanes");
    EXPECT_EQ(four.size(), five.size())
        << "1 lane " << one.width() << " × " << one.height() << ", 4 lanes " << four.width()
        << " × " << four.height() << ", 5 lanes " << five.width() << " × " << five.height();

    // Scrolled with the wheel over their titles, the item lanes move under the ruler and the
    // Activity lane, which stay where they were. The playhead's head marks the lanes' top.
    QImage shot = capture(window);
    const auto stem = findStem(shot);
    ASSERT_TRUE(stem) << "no playhead";
    const QRect fixedRows(0, stem->top, stem->x + 40, 52);
    const QRect itemLanes(0, stem->top + 52, stem->x + 40, 4 * 36);
    const QImage ruler = shot.copy(fixedRows), lanes = shot.copy(itemLanes);
    session->xdotool({"mousemove", "--window", window, "40", std::to_string(stem->top + 52 + 54)});
    for (int i = 0; i < 3; ++i)
        session->xdotool({"click", "5"});
    EXPECT_TRUE(waitUntil([&] {
        shot = capture(window);
        return shot.copy(itemLanes) != lanes;
    })) << "the lanes did not scroll";
    session->shot(window, "e2e-editor-five-lanes-scrolled");
    EXPECT_TRUE(shot.copy(fixedRows) == ruler) << "the ruler or the Activity lane moved";

    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

// Pipes where the settings, the saved looks and a take's logo, background, callout picture,
// sound and music should be: the app starts, opens the take with those parts left out, keeps
// answering a second start, and quits.
TEST_F(EditorApp, PipesNamedByATakeOrTheSettingsNeverFreezeTheWindow) {
    const auto take = makePatternTake("Velmo 2026-03-01 at 09.00.00");
    const fs::path data = session->home().parent_path() / "data" / "Velmo";
    for (const char* folder : {"Logos", "Backgrounds", "Images"})
        fs::create_directories(data / folder);
    fs::create_directories(session->configDir());
    const fs::path pipes[] = {data / "Logos" / "logo.png",  data / "Backgrounds" / "bg.png",
                              data / "Images" / "call.png", data / "looks.json",
                              take / "audio-sound.m4a",     take / "audio-music.m4a",
                              session->settingsFile()};
    for (const fs::path& pipe : pipes) {
        fs::remove(pipe); // the desktop may have written settings already
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
    }
    ProjectFile file = stored(take);
    Edit& e = file.edit;
    e.style.logo = LogoStyle{pipes[0].string(), CamStyle::Corner::tr, 0.08, 0.9};
    e.style.background = "image";
    e.style.imagePath = pipes[1].string();
    Annotation picture;
    picture.kind = AnnotationKind::image;
    picture.start = 0;
    picture.end = 5;
    picture.to = {0.5, 0.5};
    picture.path = pipes[2].string();
    e.annotations.push_back(picture);
    e.sounds.push_back(SoundClip{.file = "audio-sound.m4a", .start = 0, .end = 2});
    e.music = Music{.file = "audio-music.m4a", .title = "Piped"};
    Project(take, file.recording, e).save();

    const auto window = launchEditor();
    ASSERT_FALSE(window.empty());
    std::string text;
    ASSERT_TRUE(waitUntil(
        [&] {
            text = prominentText(window);
            return text.find("Export") != std::string::npos;
        },
        60))
        << "the editor didn't open: " << text;
    session->shot(window, "e2e-editor-pipes");
    // Answered only once the main thread takes it: a frozen window would make this fail.
    auto second = runCapturing({VELMO_BINARY}, session->env());
    EXPECT_EQ(second.status, 0) << second.output;
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
    for (const fs::path& pipe : {pipes[0], pipes[1], pipes[2], pipes[4], pipes[5]})
        EXPECT_TRUE(fs::is_fifo(pipe)) << pipe << " was replaced";
}

TEST_F(EditorApp, EditsTheMaskAndTheCameraBubbleOnThePreview) {
    const auto take = makePatternTake("Velmo 2026-03-01 at 09.00.00", false, true);
    const auto window = launchEditor();
    ASSERT_FALSE(window.empty());
    // Two seconds in, where no zoom moves the picture.
    ASSERT_TRUE(waitUntil([&] { return shownFrame(capture(window)) == 0; }, 30));
    session->key(window, "Right");
    session->key(window, "Right");
    ASSERT_TRUE(waitUntil([&] { return shownFrame(capture(window)) == 60; }));

    // m adds a mask and selects it; its resize handle dragged up and left past its top-left
    // corner and off the picture leaves a positive rectangle at the picture's corner.
    session->key(window, "m");
    ASSERT_TRUE(waitUntil([&] { return stored(take).edit.masks.size() == 1; }));
    const Rect rect = stored(take).edit.masks[0].rect;
    // The new mask lane makes the timeline taller: find the picture once it has settled.
    QRect recording = settledPicture(window);
    ASSERT_FALSE(recording.isEmpty());
    const QPoint corner(recording.x() + int((rect.origin.x + rect.size.width) * recording.width()),
                        recording.y() +
                            int((rect.origin.y + rect.size.height) * recording.height()));
    session->shot(window, "e2e-editor-mask");
    dragMouse(window, corner, recording.topLeft() - QPoint(60, 60));
    ASSERT_TRUE(waitUntil([&] { return stored(take).edit.masks[0].rect != rect; }));
    const Rect dragged = stored(take).edit.masks[0].rect;
    EXPECT_GT(dragged.size.width, 0);
    EXPECT_GT(dragged.size.height, 0);
    EXPECT_NEAR(dragged.origin.x, 0, 1e-9);
    EXPECT_NEAR(dragged.origin.y, 0, 1e-9);
    EXPECT_LE(dragged.origin.x + dragged.size.width, 1);
    session->shot(window, "e2e-editor-mask-dragged");
    session->key(window, "Escape");
    recording = settledPicture(window);

    // The bubble (bottom-right corner of the 16:9 picture) dragged past the right edge stops on
    // it, in one undo step.
    const double pw = recording.height() * 16.0 / 9, ph = recording.height();
    const double px = recording.center().x() - pw / 2, py = recording.y();
    const double d = 1080 * 0.22 / 1920 * pw, c = 36.0 / 1920 * pw + d / 2;
    const QPoint bubble(int(px + pw - c), int(py + ph - c));
    dragMouse(window, bubble, bubble + QPoint(int(pw), -20));
    ASSERT_TRUE(waitUntil([&] { return stored(take).edit.style.cam.spot.has_value(); }));
    EXPECT_DOUBLE_EQ(stored(take).edit.style.cam.spot->x, 1);
    session->shot(window, "e2e-editor-bubble-dragged");
    session->key(window, "ctrl+z");
    EXPECT_TRUE(waitUntil([&] { return !stored(take).edit.style.cam.spot.has_value(); }));
    EXPECT_EQ(stored(take).edit.masks[0].rect, dragged);
}

// A camera that started half a second after the screen: the paused first frame, before any
// playback, shows its bubble (the mirrored bubble's red half lies right of the screen's picture,
// where the screen's own red never does), and is as sharp as a frame shown while playing (the
// edge between the screen's red and green quarters, which every frame has, looks the same).
TEST_F(EditorApp, ThePausedFirstFrameIsSharpAndShowsTheBubbleOfACameraThatStartedLate) {
    makePatternTake("Velmo 2026-03-01 at 09.00.00", false, true, 0.5);
    const auto window = launchEditor();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitUntil([&] { return shownFrame(capture(window)) == 0; }, 30));
    const QRect picture = settledPicture(window);
    ASSERT_FALSE(picture.isEmpty());
    auto bubbleRed = [&](const QImage& shot) {
        int red = 0;
        for (int y = picture.top(); y <= picture.bottom(); ++y)
            for (int x = picture.right() + 2; x <= picture.right() + picture.width() / 6; ++x) {
                const QRgb p = shot.pixel(x, y);
                red += qRed(p) > 170 && qGreen(p) < 70 && qBlue(p) < 70;
            }
        return red;
    };
    auto edge = [&](const QImage& shot) {
        std::vector<QRgb> row;
        const int y = picture.top() + picture.height() * 3 / 4;
        for (int x = picture.center().x() - 10; x <= picture.center().x() + 10; ++x)
            row.push_back(shot.pixel(x, y));
        return row;
    };
    const QImage first = capture(window);
    session->shot(window, "e2e-editor-first-frame-late-camera");
    EXPECT_GT(bubbleRed(first), 40) << "no camera bubble on the first frame";

    session->key(window, "space");
    ASSERT_TRUE(waitUntil([&] { return shownFrame(capture(window)) > 40; }, 30));
    session->key(window, "space");
    const QImage played = capture(window);
    session->shot(window, "e2e-editor-played-frame-late-camera");
    EXPECT_GT(bubbleRed(played), 40);
    const auto sharp = edge(played), shown = edge(first);
    for (std::size_t i = 0; i < sharp.size(); ++i) {
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(shown[i] >> shift & 0xff, sharp[i] >> shift & 0xff, 12) << "at " << i;
    }
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

// The first playback after a take opens, on a busy machine, pauses on the frame at the
// playhead, and a new aspect draws that frame too: the same frame a seek to the playhead shows
// (Left then Right lands on it exactly).
TEST_F(EditorApp, ThePausedPictureAfterTheFirstPlaybackIsTheFrameAtThePlayhead) {
    const auto take = makePatternTake("Velmo 2026-03-07 at 09.00.00", false, false, 0, 20);
    Project::Ptr project = Project::load(take);
    project->saveChange([](Edit& e) { e.cuts.push_back(Cut{Uuid::random(), 0.98, 2.98}); });
    const auto window = launchEditor();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitUntil([&] { return shownFrame(capture(window)) == 0; }, 60)) << "no picture";
    for (int i = 0; i < 3; ++i)
        session->key(window, "Left");
    {
        std::vector<std::unique_ptr<ChildProcess>> busy;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            busy.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{"yes"},
                                                          ChildProcess::Options{}));
        session->key(window, "space");
        std::this_thread::sleep_for(2s); // as long as a person lets it play
        session->key(window, "space");
    } // the busy loops end by their pids
    // The picture once it stands still: the same in three looks.
    auto settled = [&] {
        int still = -1, same = 0;
        waitUntil([&] {
            std::this_thread::sleep_for(300ms);
            const int now = shownFrame(capture(window));
            same = now >= 0 && std::exchange(still, now) == now ? same + 1 : 0;
            return same >= 2;
        });
        return still;
    };
    const int paused = settled();
    session->shot(window, "e2e-editor-paused-after-first-play");

    auto geometry = session->geometry(window);
    ASSERT_TRUE(geometry);
    session->xdotool({"mousemove", "--window", window, std::to_string(geometry->width / 2), "45"});
    session->xdotool({"click", "1"});
    ASSERT_TRUE(waitUntil([&] { return stored(take).edit.style.aspect == Aspect::square; }));
    const int square = settled();
    session->shot(window, "e2e-editor-paused-square");

    session->key(window, "Left");
    session->key(window, "Right");
    int atPlayhead = -1;
    EXPECT_TRUE(waitUntil([&] { return (atPlayhead = settled()) >= 0; }));
    EXPECT_GE(atPlayhead, 89) << "the playhead is not past the cut";
    EXPECT_NEAR(paused, atPlayhead, 1);
    EXPECT_NEAR(square, atPlayhead, 1);
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

TEST_F(EditorApp, AStillTakeOffersCopyAndSaveButNoExport) {
    makePatternTake("Velmo 2026-03-02 at 09.00.00", true);
    // In the dark appearance, as a desktop with a dark theme asks for.
    const auto window = launchEditor({"GTK_THEME=Adwaita:dark"});
    ASSERT_FALSE(window.empty());
    std::string text;
    ASSERT_TRUE(waitUntil(
        [&] {
            text = prominentText(window);
            return text.find("Save Image") != std::string::npos;
        },
        30))
        << text;
    EXPECT_EQ(text.find("Export"), std::string::npos) << text;
    EXPECT_TRUE(waitUntil([&] { return shownFrame(capture(window)) >= 0; }));
    session->shot(window, "e2e-editor-still-dark");
}

// An edit still waiting for its delayed save is written when the app quits with Ctrl+Q and when
// it is told to end (SIGTERM); both end with status 0.
TEST_F(EditorApp, QuittingAndEndingWriteTheEditStillWaitingToBeSaved) {
    const auto take = makePatternTake("Velmo 2026-03-03 at 09.00.00");
    std::size_t zooms = stored(take).edit.zooms.size();
    for (const bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "SIGTERM" : "Ctrl+Q");
        const auto window = launchEditor();
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(
            waitUntil([&] { return titleText(window).find("Zooms") != std::string::npos; }, 30));
        // A zoom where none is (at 0 s, then at 5 s), and leave before the save's delay passes.
        for (int i = 0; signal && i < 5; ++i)
            session->key(window, "Right");
        session->key(window, "z");
        std::this_thread::sleep_for(150ms);
        if (signal) {
            ::kill(velmo->pid(), SIGTERM);
        } else {
            session->key(window, "ctrl+q");
        }
        EXPECT_EQ(velmo->wait(60s), 0);
        EXPECT_EQ(stored(take).edit.zooms.size(), ++zooms);
    }
}

// The command line's automate applies a look to the take open in the editor: the editor's next
// save keeps that look beside its own new edit, and so does quitting.
TEST_F(EditorApp, ACommandLineSaveOfTheOpenTakeSurvivesTheEditorsNextSave) {
    const auto take = makePatternTake("Velmo 2026-03-04 at 09.00.00");
    {
        Settings settings(session->settingsFile());
        Automation automation;
        automation.look = "Bold";
        saveAutomation(automation, settings);
    }
    const auto window = launchEditor();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(
        waitUntil([&] { return titleText(window).find("Zooms") != std::string::npos; }, 30));
    session->key(window, "z");
    ASSERT_TRUE(waitUntil([&] { return stored(take).edit.zooms.size() == 4; }));
    const Style before = stored(take).edit.style;

    auto automate =
        runCapturing({VELMO_BINARY, "--cli", "automate", take.string()}, session->env(), 120s);
    ASSERT_EQ(automate.status, 0) << automate.output;
    const Style bold = stored(take).edit.style;
    ASSERT_FALSE(bold == before) << "the look changed nothing";

    session->key(window, "x");
    ASSERT_TRUE(waitUntil([&] { return stored(take).edit.cuts.size() == 1; }));
    EXPECT_EQ(stored(take).edit.style, bold);
    EXPECT_EQ(stored(take).edit.zooms.size(), 4u);
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(60s), 0);
    EXPECT_EQ(stored(take).edit.style, bold);
    EXPECT_EQ(stored(take).edit.cuts.size(), 1u);
}

} // namespace
} // namespace velmo::test
