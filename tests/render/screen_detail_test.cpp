/*
 * Checks that a recorded screen frame converted directly to the size it is drawn at looks like one
 * converted whole and scaled while drawing. SetUp writes a short movie of a sharp test picture,
 * and the tests read its first frame back in decoded form. drawBoth sends that frame through the
 * compositor twice, the two requests differing only in how they carry it. A table of edits then
 * states when SceneRenderer::screenDetail may ask for less than the recorded size; where it may
 * not, both drawings must be identical.
 */
#include "platform/media/movie_writer.h"
#include "platform/media/video_reader.h"
#include "render/composition/velmo_compositor.h"
#include "render_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// A recording much larger than the frames it is drawn into, with a sharp grid that shows any
// difference in scaling.
struct ScreenDetailTest : ::testing::Test {
    static constexpr int kWidth = 1280, kHeight = 800;
    // Exactly half the recording each way, so the whole screen fits without bars and there is real
    // scaling to do.
    const QSize out{640, 400};
    // Must stay above `movie`: members are initialised in the order they are declared, and the
    // path is built from this folder.
    test::TempDir dir;
    fs::path movie = dir / "screen.mov";

    void SetUp() override {
        test::ensureGuiApplication();
        MovieWriter::Options options;
        options.destination = movie;
        options.video = VideoSettings{VideoCodec::h264, kWidth, kHeight, 30};
        MovieWriter writer(options);
        const QImage picture = test::screenPicture(kWidth, kHeight);
        // Three equal frames at 0, 1/30 and 2/30 of a second. The stride is passed along with the
        // pixel pointer because the length of a row in memory is the image's to decide.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer.appendVideo(
                BgraView{picture.constBits(), kWidth, kHeight, int(picture.bytesPerLine())},
                i / 30.0));
        // The movie has to be finished before a reader opens it. A fatal failure in SetUp keeps
        // the test body from running on a broken file.
        ASSERT_EQ(writer.finish(), MovieWriter::Status::completed);
    }

    // The frame at t drawn from the whole converted frame and from the frame as decoded.
    std::pair<QImage, QImage> drawBoth(const RenderScene& scene, double t) {
        VideoReader reader(movie);
        // Takes the movie's first frame whatever t is; t only decides which zooms and masks of the
        // scene apply.
        const auto stored = reader.frameAt(0, VideoReader::Output::stored).stored;
        auto box = std::make_shared<SceneBox>(scene);
        // The instruction covers 0 to 10 seconds, so t must lie within that. Its source number 1
        // is the key under which both requests below hold the frame.
        const VelmoInstruction instruction(
            {RationalTime::zero(), RationalTime::fromSeconds(10, 600)}, box, 1, std::nullopt,
            std::nullopt);
        FrameRequest whole, decoded;
        whole.time = decoded.time = RationalTime::fromSeconds(t, 600);
        whole.sources[1] = stored->toBgra();
        decoded.stored[1] = stored;
        // One renderer for both drawings: background grain differs from one renderer to another
        // and would spoil the exact comparison.
        SceneRenderer renderer;
        const auto a = VelmoCompositor::compose(renderer, instruction, whole, out);
        const auto b = VelmoCompositor::compose(renderer, instruction, decoded, out);
        // A failed composition gives two null images, which the caller must check for before it
        // compares.
        if (!a || !b) return {};
        return {*a, *b};
    }
};

TEST_F(ScreenDetailTest, AStoredFrameConvertsStraightToAFittedSize) {
    VideoReader reader(movie);
    const auto stored = reader.frameAt(0, VideoReader::Output::stored).stored;
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), (Size{kWidth, kHeight}));
    const QImage whole = wrapFrame(stored->toBgra());
    // Fits inside the box and keeps the shape: the smaller of 640 / 1280 = 0.5 and 640 / 800 = 0.8
    // gives 640 × 400.
    const QImage fitted = wrapFrame(stored->toBgra(Size{640, 640}));
    EXPECT_EQ(fitted.size(), QSize(640, 400));
    // A zero leaves that side free, so the height alone decides: 200 / 800 = 0.25 gives a width of
    // 320.
    EXPECT_EQ(wrapFrame(stored->toBgra(Size{0, 200})).size(), QSize(320, 200));
    // A box larger than the recording never enlarges it.
    EXPECT_EQ(wrapFrame(stored->toBgra(Size{4000, 4000})).size(), QSize(kWidth, kHeight));
    EXPECT_LT(
        test::meanDifference(
            whole.scaled(fitted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation), fitted),
        1.5);
}

TEST_F(ScreenDetailTest, AScreenDecodedAtItsDrawnSizeDrawsTheSameFrame) {
    const QSizeF recorded(kWidth, kHeight);
    // The zoom spans 0 to 10 and so holds at the drawn time of 1.0. Filling the 640 wide frame at
    // 1.6 would take 1024 pixels, fewer than the 1280 recorded; at 4 it would take 2560.
    auto zoomed = [](double scale) {
        Zoom zoom;
        zoom.start = 0;
        zoom.end = 10;
        zoom.scale = scale;
        zoom.pinned = Point{0.4, 0.4};
        return std::vector<Zoom>{zoom};
    };
    struct Case {
        const char* name;
        std::function<void(Edit&)> change;
        bool reduced;
        // Mean difference allowed where reduced: a crop's edge falls between the reduced
        // picture's pixels, where the sharp grid is sampled across it.
        double within = 2.0;
    };
    const std::vector<Case> cases = {
        {"plain look", [](Edit&) {}, true},
        {"zoomed in, still smaller than recorded", [&](Edit& e) { e.zooms = zoomed(1.6); }, true},
        {"zoomed in past the recorded size", [&](Edit& e) { e.zooms = zoomed(4); }, false},
        {"colour grade",
         [](Edit& e) {
             e.style.tone.temperature = 0.6;
             e.style.tone.contrast = 1.3;
         },
         true},
        {"a menu bar cropped off", [](Edit& e) { e.style.crop.t = 0.05; }, true, 2.5},
        {"cropped at the sides, graded",
         [](Edit& e) {
             // Cuts off 128 and 89.6 recorded pixels, so the right edge falls inside a pixel even
             // before anything is reduced.
             e.style.crop.l = 0.1;
             e.style.crop.r = 0.07;
             e.style.tone.saturation = 1.4;
         },
         true, 2.5},
        {"film grain", [](Edit& e) { e.style.tone.grain = 0.6; }, false},
        {"a mask shown now",
         [](Edit& e) {
             // Lasts from 0 to 5 and so is on show at 1.0.
             e.masks = {Mask{Uuid::random(), 0, 5, Rect{{0.2, 0.2}, {0.3, 0.3}}, MaskKind::blur,
                             std::nullopt}};
         },
         false},
    };
    for (const Case& c : cases) {
        RenderScene scene = test::sceneFor({kWidth, kHeight});
        c.change(scene.edit);
        const QSizeF detail = SceneRenderer::screenDetail(recorded, 1.0, scene, QSizeF(out));
        if (c.reduced) {
            // Below 1152 wide, so a token reduction by a pixel or two does not count.
            EXPECT_LT(detail.width(), recorded.width() * 0.9) << c.name;
            EXPECT_NEAR(detail.width() / detail.height(), 1.6, 0.01) << c.name;
            // An even width, which converts on swscale's vector path.
            EXPECT_EQ(int(detail.width()) % 2, 0) << c.name;
        } else {
            EXPECT_EQ(detail, recorded) << c.name;
        }
        // The time must be the one given to screenDetail above, since zooms and masks make the
        // answer depend on it.
        const auto [whole, decoded] = drawBoth(scene, 1.0);
        ASSERT_FALSE(whole.isNull()) << c.name;
        const double difference = test::meanDifference(whole, decoded);
        // A sharp two-pixel grid over the whole screen is the worst case for two scalers; a
        // picture placed one pixel off differs by 3 or more.
        if (c.reduced)
            EXPECT_LT(difference, c.within) << c.name;
        else
            EXPECT_EQ(difference, 0.0) << c.name;
    }
}

} // namespace
} // namespace velmo
