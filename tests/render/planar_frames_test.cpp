/*
 * Checks that a frame drawn straight into the video encoder's planes looks like the same frame
 * drawn as a picture and converted afterwards. The fixture encodes a small movie once and shares
 * its decoded picture with all tests; draw() sends one request through compose() and then
 * composePlanes(), and brings both results back to pictures by the same conversion. The tests
 * compare those pictures over many looks, compare the chroma planes with FFmpeg's conversion at
 * horizontal edges, and make sure that frames with other content are declined and still drawn by
 * compose().
 */
#include "platform/ffmpeg/picture_converter.h"
#include "platform/media/movie_writer.h"
#include "platform/media/video_reader.h"
#include "render/composition/velmo_compositor.h"
#include "render/kernels/chroma_rows.h"
#include "render/kernels/planar_kernels.h"
#include "render_fixtures.h"
#include "support/golden.h"
#include "support/temp_dir.h"

#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

constexpr QSize kCapture(1280, 720);

// A captured screen with sharp edges in brightness and in colour, where 4:2:0 sampling and
// scaling show their faults.
QImage busyScreen() {
    QImage image = test::screenPicture(kCapture.width(), kCapture.height());
    QPainter p(&image);
    // The red and blue blocks touch at x = 260, which gives a sharp edge between two strong
    // colours; the bar further down is only 12 pixels high, so scaling shows on its long edges.
    p.fillRect(QRect(100, 90, 160, 120), QColor(230, 30, 40));
    p.fillRect(QRect(260, 90, 160, 120), QColor(20, 60, 235));
    p.fillRect(QRect(300, 500, 300, 12), QColor(250, 250, 250));
    p.setPen(QColor(255, 220, 0));
    QFont font;
    font.setPixelSize(28);
    p.setFont(font);
    p.drawText(QPoint(700, 140), "File  Edit  View  Window");
    // Ends painting while the image is still this function's own, before it is returned.
    p.end();
    return image;
}

// A take whose pointer rests at the middle with a click just before `t`.
RenderScene pointerScene() {
    // The base scene of the tests, with nothing in it that composePlanes() declines; each case
    // adds its look to a fresh one. Frames are drawn at 3.0 s.
    RenderScene scene = test::sceneFor(kCapture);
    Recording& r = scene.recording.mutate();
    r.pointSize = Size{640, 360};
    r.cursorRendered = true;
    // Ten seconds at 60 samples a second. x goes from 0.45 to 0.55 in the first 2 s and then
    // rests: sample 60 gives 0.5. The click at 2.9 s is at the resting place.
    for (int i = 0; i <= 600; ++i)
        r.cursor.push_back({i / 60.0, 0.45 + 0.1 * std::min(i, 120) / 120.0, 0.5, {}});
    r.clicks = {{2.9, 0.55, 0.5}};
    Style& s = scene.edit.style;
    s.background = "solid";
    s.cursor.show = false;
    s.ripples = false;
    s.motionBlur = 0;
    s.cursor.smoothing = 0;
    // The pointer has been still for a second when the frame is drawn at 3.0 s, so hiding it when
    // idle could take it out of the cases that need it.
    s.cursor.hideIdle = false;
    return scene;
}

// One frame drawn both ways: through pictures as compose() draws it, and straight into the
// encoder's planes.
struct Drawn {
    QImage general; // compose()'s frame, through the encoder's 4:2:0 sampling
    QImage planar;  // empty when composePlanes() left the frame to compose()
    QImage composed;                     // compose()'s frame as drawn
    // Packed without the stride's padding, so sample x of row y is at y * width + x. Planes 1 and
    // 2 have half the width and height, rounded up.
    std::vector<std::uint8_t> planes[3]; // composePlanes()'s planes, row after row
};

class PlanarFrames : public ::testing::Test {
protected:
    // Runs once for the whole suite, since encoding and decoding are slow and the tests only read
    // the result. The Qt application comes first because busyScreen() draws text.
    static void SetUpTestSuite() {
        test::ensureGuiApplication();
        dir_ = new test::TempDir;
        const fs::path movie = *dir_ / "screen.mov";
        MovieWriter::Options options;
        options.destination = movie;
        options.video = VideoSettings{VideoCodec::h264, kCapture.width(), kCapture.height(), 30};
        MovieWriter writer(options);
        const QImage screen = busyScreen();
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(writer.appendVideo(
                {screen.constBits(), screen.width(), screen.height(), int(screen.bytesPerLine())},
                i / 30.0));
        // The file has to be finished before the reader opens it.
        ASSERT_EQ(writer.finish(), MovieWriter::Status::completed);
        VideoReader reader(movie);
        // The time lies halfway between the starts of the two frames; both hold the same screen,
        // so it makes little difference which one comes back. The shared pointer keeps the picture
        // after the reader is gone.
        stored_ = new std::shared_ptr<const StoredPicture>(
            reader.frameAt(0.5 / 30, VideoReader::Output::stored).stored);
        ASSERT_TRUE(*stored_);
    }
    static void TearDownTestSuite() {
        // Either pointer may still be null if the set-up stopped early; deleting null does
        // nothing.
        delete stored_;
        delete dir_;
    }

    // Draws one moment of the scene both ways from the same instruction and request. The result's
    // planar picture stays null and its planes empty when composePlanes() declines the frame.
    Drawn draw(const RenderScene& scene, QSize out, double t) {
        auto box = std::make_shared<SceneBox>(scene);
        const VelmoInstruction instruction(
            {RationalTime::zero(), RationalTime::fromSeconds(10, 600)}, box, 1, std::nullopt,
            std::nullopt);
        FrameRequest request;
        request.time = RationalTime::fromSeconds(t, 600);
        // The key 1 is the number given to the instruction above; the two have to agree for the
        // screen to be found.
        request.stored[1] = *stored_;
        Drawn drawn;
        const auto general = VelmoCompositor::compose(renderer_, instruction, request, out);
        // An ASSERT can't be used in a function that returns a value, so the failure is recorded
        // and the half-filled result returned.
        EXPECT_TRUE(general);
        if (!general) return drawn;
        drawn.composed = general->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        drawn.general = throughPlanes(*general);

        MovieWriter::Options options;
        options.destination = *dir_ / "export.mp4";
        options.video = VideoSettings{VideoCodec::h264, out.width(), out.height(), 30};
        // This writer is here for its canvas: no frame is appended to it. It has to live until the
        // planes are copied out below.
        MovieWriter writer(options);
        MovieWriter::Canvas used;
        // Notes the canvas handed out, because composePlanes() returns a picture and not the
        // planes it drew into.
        request.canvas = [&] { return used = writer.videoCanvas(); };
        const auto picture = VelmoCompositor::composePlanes(renderer_, instruction, request, out);
        if (!picture) return drawn;
        EXPECT_FALSE(picture->isNull());
        Planes planes;
        for (int i = 0; i < 3; ++i) {
            planes.data[i] = used.planes[i];
            planes.stride[i] = used.strides[i];
        }
        planes.width = used.width;
        planes.height = used.height;
        for (int i = 0; i < 3; ++i) {
            // Chroma sizes round up, so an odd width of 5 would have 3 samples. Rows are copied
            // one by one because a stride may be longer than the row.
            const int w = i ? (used.width + 1) / 2 : used.width;
            const int h = i ? (used.height + 1) / 2 : used.height;
            for (int y = 0; y < h; ++y)
                drawn.planes[i].insert(drawn.planes[i].end(), used.planes[i] + y * used.strides[i],
                                       used.planes[i] + y * used.strides[i] + w);
        }
        drawn.planar = QImage(out, QImage::Format_ARGB32_Premultiplied);
        planesToBgra(planes, QRect(QPoint(0, 0), out), drawn.planar, {0, 0});
        return drawn;
    }

    // A frame as the encoder takes it: colour over black, chroma at half the size each way.
    static QImage throughPlanes(const QImage& frame) {
        // The planes point into memory, which therefore has to outlive the conversion back. Using
        // planesToBgra() here as in draw() gives both pictures the same losses, so what still
        // differs comes from the drawing.
        const QImage image = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        std::vector<std::uint8_t> memory;
        std::vector<std::uint16_t> rows;
        const Planes planes = test::packedPlanes(memory, image.width(), image.height());
        encoderPlanes(image, planes, rows);
        QImage back(image.size(), QImage::Format_ARGB32_Premultiplied);
        planesToBgra(planes, image.rect(), back, {0, 0});
        return back;
    }

    // Where two pictures of one size differ visibly.
    static QRect changed(const QImage& a, const QImage& b) {
        // Grows around each pixel whose three channel differences add up to more than 48: 16 in
        // each is ignored, 17, 16 and 16 counts. Without such a pixel the rectangle stays empty.
        // Both pictures must have the same size.
        QRect bounds;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                        std::abs(qBlue(p) - qBlue(q)) >
                    48)
                    bounds |= QRect(x, y, 1, 1);
            }
        return bounds;
    }

    SceneRenderer renderer_;
    static test::TempDir* dir_;
    static std::shared_ptr<const StoredPicture>* stored_;
};

test::TempDir* PlanarFrames::dir_ = nullptr;
std::shared_ptr<const StoredPicture>* PlanarFrames::stored_ = nullptr;

TEST_F(PlanarFrames, DrawnStraightIntoPlanesLooksLikeTheGeneralPath) {
    struct Case {
        const char* name;
        QSize out;
        std::function<void(RenderScene&)> look;
    };
    const auto crop = [](RenderScene& s) { s.edit.style.crop.t = 0.05; };
    const auto grade = [](RenderScene& s) {
        Tone& tone = s.edit.style.tone;
        tone.contrast = 1.15;
        tone.saturation = 1.2;
        tone.split = 0.5;
    };
    const auto vignette = [](RenderScene& s) { s.edit.style.tone.vignette = 0.3; };
    const auto pointer = [](RenderScene& s) {
        s.edit.style.cursor.show = true;
        s.edit.style.ripples = true;
        s.edit.style.border = 2;
    };
    const auto all = [&](RenderScene& s) {
        crop(s);
        grade(s);
        vignette(s);
        pointer(s);
        s.edit.style.motionBlur = 0.25; // nothing moves
        s.edit.style.crop.l = 0.03;
        s.edit.style.crop.b = 0.02;
    };
    // The output sizes are the capture's own, three quarters and half of it. A larger one belongs
    // to the test of declined frames below.
    const Case cases[] = {
        {"plain", {1280, 720}, [](RenderScene&) {}},
        {"plain, reduced", {960, 540}, [](RenderScene&) {}},
        {"plain, small", {640, 360}, [](RenderScene&) {}},
        {"square corners, no padding",
         {1280, 720},
         [](RenderScene& s) {
             s.edit.style.padding = 0;
             s.edit.style.radius = 0;
         }},
        {"crop", {1280, 720}, crop},
        {"crop, reduced", {960, 540}, crop},
        {"crop off every side, enlarged",
         {1280, 720},
         [](RenderScene& s) {
             // Leaves 1024 by 576 of the captured pixels, fewer than the output has, so the screen
             // may be enlarged although the output is no larger than the capture.
             s.edit.style.crop = {0.1, 0.1, 0.1, 0.1};
         }},
        {"crop at odd pixels",
         {960, 540},
         [](RenderScene& s) {
             // Odd counts of captured pixels, so the cuts fall inside a chroma sample, which
             // covers two pixels each way: 37 pixels are 18.5 samples.
             s.edit.style.crop = {37 / 1280.0, 11 / 1280.0, 21 / 720.0, 13 / 720.0};
         }},
        {"crop at the right and bottom",
         {1280, 720},
         [](RenderScene& s) {
             s.edit.style.crop.r = 0.06;
             s.edit.style.crop.b = 0.04;
         }},
        {"crop at the left, small", {640, 360}, [](RenderScene& s) { s.edit.style.crop.l = 0.05; }},
        {"grade", {1280, 720}, grade},
        {"grade and vignette", {960, 540}, [&](RenderScene& s) { grade(s), vignette(s); }},
        {"cursor, ripples, border", {1280, 720}, pointer},
        {"all of the look", {1280, 720}, all},
        {"all of the look, small", {640, 360}, all},
    };
    for (const Case& c : cases) {
        RenderScene scene = pointerScene();
        c.look(scene);
        const Drawn drawn = draw(scene, c.out, 3.0);
        ASSERT_FALSE(drawn.planar.isNull()) << c.name << ": drawn through pictures";
        const test::Difference d = test::compare(drawn.planar, drawn.general);
        // The share of outliers may reach 0.4 %, which is about 3686 pixels at 1280 by 720. A
        // pointer drawn wrongly could hide in that, hence the second comparison.
        EXPECT_LT(d.mean, 1.5) << c.name;
        EXPECT_LT(d.outliers, 0.004) << c.name;
        if (!scene.edit.style.cursor.show) continue;
        // The pointer and its ripple are too small to count in the whole frame: on their own.
        RenderScene bare = scene;
        bare.edit.style.cursor.show = false;
        bare.edit.style.ripples = false;
        // The place is found from the general path alone, with and without the pointer, so a
        // pointer missing from the planes still shows as a difference there.
        const QRect spot = changed(draw(bare, c.out, 3.0).general, drawn.general);
        // Guards the comparison below: an empty or tiny area would mean that the pointer wasn't
        // drawn and would prove nothing.
        ASSERT_GT(spot.width() * spot.height(), 100) << c.name;
        const test::Difference p = test::compare(drawn.planar.copy(spot), drawn.general.copy(spot));
        EXPECT_LT(p.mean, 1.5) << c.name;
        EXPECT_LT(p.outliers, 0.004) << c.name;
    }
}

// The planes an export of the general path's frame holds: the encoder's own conversion.
std::vector<std::uint8_t> encoderPlane(const QImage& frame, int plane) {
    // Converts with FFmpeg to BT.709 and returns one plane packed like those in Drawn, so the two
    // can be compared index by index.
    ffmpeg::PictureFormat format;
    format.width = frame.width();
    format.height = frame.height();
    format.primaries = AVCOL_PRI_BT709;
    format.transfer = AVCOL_TRC_BT709;
    format.space = AVCOL_SPC_BT709;
    ffmpeg::PictureConverter converter(format);
    const ffmpeg::Frame f = converter.convertInBands(
        {frame.constBits(), frame.width(), frame.height(), int(frame.bytesPerLine())});
    const int w = plane ? (frame.width() + 1) / 2 : frame.width();
    const int h = plane ? (frame.height() + 1) / 2 : frame.height();
    std::vector<std::uint8_t> out;
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), f->data[plane] + y * f->linesize[plane],
                   f->data[plane] + y * f->linesize[plane] + w);
    return out;
}

TEST_F(PlanarFrames, ColourAtHorizontalEdgesMatchesTheEncodersConversion) {
    // Sharp coloured edges in the screen, and a border whose top and bottom lines are edges too.
    RenderScene scene = pointerScene();
    scene.edit.style.border = 3;
    scene.edit.style.borderColor = {0.95, 0.45, 0.05};
    scene.edit.style.borderOpacity = 1;
    const Drawn drawn = draw(scene, {1280, 720}, 3.0);
    ASSERT_FALSE(drawn.planar.isNull());
    // Chroma where the encoder's own changes from one row to the next: horizontal edges.
    for (int plane = 1; plane < 3; ++plane) {
        SCOPED_TRACE(plane);
        // Starts from compose()'s frame before any chroma sampling, so that the colour is reduced
        // once, by FFmpeg, and not twice.
        const std::vector<std::uint8_t> encoded = encoderPlane(drawn.composed, plane);
        const std::vector<std::uint8_t>& fast = drawn.planes[plane];
        ASSERT_EQ(encoded.size(), fast.size());
        const int w = 640, h = 360;
        int worst = 0, edges = 0;
        double sum = 0;
        // The first and last rows are left out because each sample is compared with the one above
        // and the one below.
        for (int y = 1; y + 1 < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int e = encoded[std::size_t(y * w + x)];
                // Skips a sample only when both neighbours are less than 12 away. With 100 here,
                // 111 above and 90 below is skipped, but 112 above makes it an edge.
                if (std::abs(e - encoded[std::size_t((y - 1) * w + x)]) < 12 &&
                    std::abs(e - encoded[std::size_t((y + 1) * w + x)]) < 12)
                    continue;
                const int d = std::abs(int(fast[std::size_t(y * w + x)]) - e);
                worst = std::max(worst, d);
                sum += d;
                ++edges;
            }
        // Enough edges must be found for the limits to mean something; it also keeps the average
        // below from dividing by zero.
        ASSERT_GT(edges, 1000);
        EXPECT_LE(worst, 12);
        EXPECT_LT(sum / edges, 2.5);
    }
}

TEST_F(PlanarFrames, FramesHoldingMoreAreLeftToTheGeneralPath) {
    struct Case {
        const char* name;
        QSize out;
        std::function<void(RenderScene&)> look;
    };
    // Each case adds one thing to the base scene, which the test above shows is drawn into planes
    // when plain, so the added thing is what gets the frame declined. The zoom and the caption
    // both span the 3.0 s drawn.
    const Case cases[] = {
        {"zoomed in",
         {1280, 720},
         [](RenderScene& s) {
             Zoom zoom;
             zoom.start = 2;
             zoom.end = 5;
             zoom.scale = 2;
             zoom.pinned = Point{0.5, 0.5};
             s.edit.zooms = {zoom};
         }},
        {"enlarged", {2560, 1440}, [](RenderScene&) {}},
        {"caption",
         {1280, 720},
         [](RenderScene& s) {
             s.edit.style.captions.show = true;
             Caption line;
             line.start = 2;
             line.end = 4;
             line.text = "Hello";
             s.edit.captions = {line};
         }},
        {"grain",
         {1280, 720},
         [](RenderScene& s) {
             s.edit.style.tone.grain = 0.5;
             s.edit.style.tone.intensity = 1;
         }},
        {"moving background", {1280, 720}, [](RenderScene& s) { s.edit.style.flow = 1; }},
        {"transparent", {1280, 720}, [](RenderScene& s) { s.transparent = true; }},
    };
    for (const Case& c : cases) {
        RenderScene scene = pointerScene();
        c.look(scene);
        const Drawn drawn = draw(scene, c.out, 3.0);
        // A declined frame must still come out of compose(); a failure of both paths would
        // otherwise look like a proper refusal.
        EXPECT_FALSE(drawn.general.isNull()) << c.name;
        EXPECT_TRUE(drawn.planar.isNull()) << c.name;
    }
}

} // namespace
} // namespace velmo
