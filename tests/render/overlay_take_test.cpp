// A generated take with a camera file, captions, keystrokes, callouts, a logo, a text screen and
// an intro card, drawn whole: every overlay shows where it should. The frames are written as PNGs
// into the build folder (overlay_take/) to be looked at.

#include "model/cards.h"
#include "overlay_test_support.h"
#include "platform/media/video_reader.h"
#include "render/layers/caption_layer.h"
#include "render/scene/scene_renderer.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// The copy matters: a QImage built on foreign memory doesn't own it, and the test passes the
// buffer of a temporary that ends with the statement, so the picture could otherwise point at
// freed memory.
QImage wrap(const ImageBuffer& buffer) {
    return QImage(buffer.data(), buffer.width(), buffer.height(), buffer.stride(),
                  QImage::Format_ARGB32_Premultiplied)
        .copy();
}

class OverlayTake : public ::testing::Test {
protected:
    // Qt is started before any painting, and XDG_DATA_HOME leads into the temporary folder, so the
    // logo and the picture are written there and not into the user's own data folder.
    void SetUp() override {
        test::ensureGuiApplication();
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        std::filesystem::create_directories(dir / "data/Velmo/Logos");
        std::filesystem::create_directories(dir / "data/Velmo/Images");
        std::filesystem::create_directories(dir / "take");
        logo = (dir / "data/Velmo/Logos/logo.png").string();
        QImage mark = test::canvas(200, 100, QColor(255, 255, 255, 230));
        {
            // The block ends the painter before the picture is saved, so it isn't saved with a
            // painter still active on it.
            QPainter p(&mark);
            p.fillRect(QRect(10, 10, 80, 80), QColor(230, 40, 90));
        }
        mark.save(QString::fromStdString(logo));
        picture = (dir / "data/Velmo/Images/pic.png").string();
        test::cameraPicture(160, 120).save(QString::fromStdString(picture));
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    // Builds the take so that three moments show different things: the card at 0.2 s, the
    // callouts, caption, keys and click at 2.0 s, and the text screen at 4.5 s. It reads the paths
    // that SetUp() fills. Times changed here must be changed in the test too.
    RenderScene scene() const {
        RenderScene s;
        s.folder = FolderHandle::open(dir / "take");
        Recording& r = s.recording.mutate();
        r.duration = 6;
        r.pixelSize = {1920, 1080};
        r.pointSize = Size{1920, 1080};
        r.cursorRendered = true;
        r.hasCamera = true;
        // Sixty samples a second over the 6 s, both ends included. x runs from 0.3 to 0.6 in the
        // first 120 steps and then stays: sample 60 gives 0.45, sample 120, at 2.0 s, gives 0.6.
        for (int i = 0; i <= 360; ++i)
            r.cursor.push_back({i / 60.0, 0.3 + 0.3 * std::min(i, 120) / 120.0, 0.4, {}});
        // 0.1 s before the frame drawn at 2.0 s, and at the place where the pointer comes to rest,
        // so the ripple should still be visible there.
        r.clicks = {{1.9, 0.6, 0.4}};
        r.keystrokes = std::vector<KeyStroke>{{1.5, "⇧⌘K"}, {1.7, "⇧⌘K"}};
        Style& st = s.edit.style;
        st.cursor.smoothing = 0;
        st.rippleColor = {1, 0.2, 0.1};
        st.logo = LogoStyle{logo, CamStyle::Corner::tl, 0.08, 0.9};
        st.captions.highlight = true;
        st.captions.mark = CaptionStyle::Mark::block;
        Caption line;
        line.start = 0.5;
        line.end = 3.5;
        line.text = "Every layer of this take shows here";
        // A word starts every 0.3 s; at 2.0 s the sixth, "shows", is just beginning, so the
        // highlight has a current word in the frame drawn.
        line.words = std::vector<Word>{
            {0.5, 0.2, "Every"}, {0.8, 0.2, "layer"}, {1.1, 0.2, "of"},  {1.4, 0.2, "this"},
            {1.7, 0.2, "take"},  {2.0, 0.2, "shows"}, {2.3, 0.2, "here"}};
        s.edit.captions = {line};
        auto callout = [](AnnotationKind kind, Point from, Point to, std::string text,
                          AnnotationTint tint) {
            Annotation a;
            a.kind = kind;
            a.start = 0;
            a.end = 3.5;
            a.from = from;
            a.to = to;
            a.text = std::move(text);
            a.tint = tint;
            return a;
        };
        s.edit.annotations = {
            callout(AnnotationKind::text, {0.05, 0.08}, {0.05, 0.08}, "A note",
                    AnnotationTint::yellow),
            callout(AnnotationKind::arrow, {0.35, 0.75}, {0.5, 0.55}, "Look", AnnotationTint::red),
            callout(AnnotationKind::box, {0.55, 0.1}, {0.75, 0.3}, "", AnnotationTint::blue),
            callout(AnnotationKind::circle, {0.8, 0.1}, {0.95, 0.3}, "", AnnotationTint::green),
            callout(AnnotationKind::highlight, {0.1, 0.6}, {0.3, 0.68}, "", AnnotationTint::yellow),
            callout(AnnotationKind::image, {0.05, 0.75}, {0.2, 0.95}, "", AnnotationTint::white)};
        // The lambda takes no path, so it is set afterwards; the image callout has to stay last in
        // the list for back() to reach it.
        s.edit.annotations.back().path = picture;
        TextScreen screen;
        screen.start = 4;
        screen.end = 5;
        screen.title = "Chapter two";
        screen.subtitle = "Where it all comes together";
        s.edit.screens = {screen};
        s.edit.intro = Card{"Brisora tour", "Every overlay at once", 1};
        return s;
    }

    test::TempDir dir;
    std::string logo, picture;
};

TEST_F(OverlayTake, EveryLayerShowsInTheFinishedFrames) {
    // The camera comes from a movie file, as in a recorded take.
    const auto movie = dir / "take/camera.mov";
    test::MovieSpec spec;
    spec.video.width = 320;
    spec.video.height = 240;
    spec.frames = 30;
    spec.audioTracks = 0;
    test::writePatternMovie(movie, spec);
    VideoReader reader(movie);
    const QImage camera = wrap(reader.frameAt(0.5).image);
    ASSERT_FALSE(camera.isNull());

    const QImage screen = test::screenPicture(1920, 1080);
    const QSize out(960, 540);
    SceneRenderer renderer;
    const RenderScene s = scene();
    const auto folder = std::filesystem::path(VELMO_BINARY).parent_path() / "overlay_take";
    std::filesystem::create_directories(folder);

    const QImage frame = renderer.draw(screen, &camera, 2.0, s, out);
    ASSERT_EQ(frame.size(), out);
    frame.save(QString::fromStdString((folder / "overlays.png").string()));

    // A second renderer, so nothing the first one holds can carry over into the frame without
    // overlays. The camera is left out by passing no picture, the other layers by changing a copy,
    // since s is drawn again below.
    SceneRenderer bare;
    RenderScene plain = s;
    plain.edit.annotations.clear();
    plain.edit.captions.clear();
    plain.edit.style.logo.reset();
    plain.edit.style.showKeys = false;
    plain.edit.style.ripples = false;
    plain.recording.mutate().cursorRendered = false;
    const QImage without = bare.draw(screen, nullptr, 2.0, plain, out);

    // More than 2 % of the area changed clearly.
    auto differs = [&](QRectF area) {
        // Rounded out to whole pixels and kept inside the frame, because copy() fills what lies
        // outside with blank pixels, which would lower the share. The logo's 115.2 by 64.8 becomes
        // 116 by 65, so more than 150 of its 7540 pixels must differ.
        const QRect r = area.toAlignedRect().intersected(frame.rect());
        return test::compare(frame.copy(r), without.copy(r)).outliers > 0.02;
    };
    const double W = out.width(), H = out.height();
    EXPECT_TRUE(differs({0, 0, 0.12 * W, 0.12 * H})) << "logo";
    EXPECT_TRUE(differs({0.7 * W, 0.7 * H, 0.3 * W, 0.3 * H})) << "camera bubble";
    EXPECT_TRUE(differs({0.2 * W, 0.8 * H, 0.6 * W, 0.12 * H})) << "caption";
    EXPECT_TRUE(differs({0.47 * W, 0.52 * H, 0.06 * W, 0.06 * H})) << "arrow head";
    EXPECT_TRUE(differs({0.31 * W, 0.7 * H, 0.06 * W, 0.06 * H})) << "arrow label";
    EXPECT_TRUE(differs({0.1 * W, 0.7 * H, 0.12 * W, 0.16 * H})) << "image callout";
    EXPECT_TRUE(differs({0.57 * W, 0.4 * H, 0.025 * W, 0.05 * H})) << "cursor";
    EXPECT_TRUE(differs({0.55 * W, 0.36 * H, 0.08 * W, 0.14 * H})) << "ripple";
    EXPECT_TRUE(differs({0.52 * W, 0.1 * H, 0.2 * W, 0.25 * H})) << "box";
    // The keycaps sit above the caption, which shares their edge.
    EXPECT_TRUE(differs({0.43 * W, 0.69 * H, 0.13 * W, 0.07 * H})) << "keycaps";

    // The middle of the text screen, which runs from 4 to 5 s. The reference is still the bare
    // frame of 2.0 s; the mean is taken over the whole frame, so a small overlay alone would
    // hardly reach the limit.
    const QImage screenFrame = renderer.draw(screen, &camera, 4.5, s, out);
    screenFrame.save(QString::fromStdString((folder / "text_screen.png").string()));
    EXPECT_GT(test::compare(screenFrame, without).mean, 10) << "text screen";

    // 0.2 s lies within the intro card, and the 6 is the duration set in scene(). The frame under
    // the card is drawn at the same 0.2 s.
    const auto phase = Cards::phase(0.2, s.edit, 6);
    ASSERT_TRUE(phase);
    const QImage carded = renderer.withCard(
        phase->card, phase->reveal, renderer.draw(screen, &camera, 0.2, s, out), s.edit.style, out);
    carded.save(QString::fromStdString((folder / "intro_card.png").string()));
    EXPECT_GT(test::compare(carded, without).mean, 10) << "card";
}

} // namespace
} // namespace velmo
