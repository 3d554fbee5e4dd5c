/*
 * Exports real movies from a small generated take and inspects the files that come out. The
 * fixture builds the take in a temporary folder with an "out" folder beside it; a test adjusts the
 * take or its edit, calls the exporter, then reads the result back with ffprobe or a video reader.
 * Some tests draw the same moments again through the composition builder and compositor and
 * compare pixels. Others make the export fail, by cancelling, damaged input, a full disk or a
 * swapped file, and check both the error and what is left in the folder.
 */
#include "model/aspect.h"
#include "model/velmo_error.h"
#include "platform/media/picture.h"
#include "platform/media/video_reader.h"
#include "render/composition/composition_builder.h"
#include "render/composition/exporter.h"
#include "render/composition/velmo_compositor.h"
#include "support/export_take.h"
#include "support/media_fixture.h"
#include "support/scoped_env.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Text drawing needs a GUI application object.
void guiApplication() {
    // Qt allows one application object in a process, so an existing one is kept.
    if (QCoreApplication::instance()) return;
    // The last argument 0 leaves a platform chosen in the environment as it is; offscreen is just
    // the fallback for machines without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QGuiApplication holds on to argc and argv by reference, so they are static and live as long
    // as the application does.
    static int argc = 1;
    static char name[] = "exporter_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// "stream.codec_name" style keys from ffprobe, one entry per stream kind (video, audio).
std::map<std::string, std::string> ffprobe(const fs::path& file) {
    // A stream the file doesn't have prints nothing and adds no keys. Tests use this to see that a
    // movie has no sound, and check for a key before calling at() where it may be missing.
    std::map<std::string, std::string> out;
    for (const char* kind : {"v:0", "a:0"}) {
        const std::string cmd =
            std::string("ffprobe -v error -select_streams ") + kind +
            " -show_entries stream=codec_name,codec_tag_string,width,height,r_frame_rate,"
            "pix_fmt,duration -of default=nw=1 '" +
            file.string() + "'";
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) continue;
        char line[512];
        while (std::fgets(line, sizeof line, p)) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            // Split at the first equals sign: "codec_name=h264" read for "v:0" is stored as
            // "video.codec_name" with the value "h264".
            const auto eq = s.find('=');
            if (eq != std::string::npos)
                out[std::string(kind[0] == 'v' ? "video." : "audio.") + s.substr(0, eq)] =
                    s.substr(eq + 1);
        }
        ::pclose(p);
    }
    return out;
}

// Mean absolute difference of the colour channels, 0 to 255.
double difference(const QImage& a, const QImage& b) {
    // Images of different sizes count as the greatest possible difference, so a wrong size fails
    // the comparison instead of reading past a row.
    if (a.size() != b.size()) return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); y += 2) {
        // Rows are read as 32-bit pixels, so both images must be in such a format.
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); x += 2)
            sum += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
                   std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    // Every second pixel of every second row is sampled, a quarter of the picture, and the sum is
    // shared over three channels: 1920 x 1080 has 960 x 540 samples.
    return sum / (3.0 * (a.height() / 2) * (a.width() / 2));
}

// The frame a composition built from the take draws at `at`, from the take's screen movie; none
// when no piece of the screen track covers that time.
std::optional<QImage> composedAt(const CompositionBuilder::Built& built, VideoReader& source,
                                 RationalTime at, QSize size) {
    // One renderer is kept for all calls instead of being set up again for each frame.
    static SceneRenderer renderer;
    const auto* segment = built.asset->track(1)->segmentAt(at);
    if (!segment) return std::nullopt;
    FrameRequest request;
    request.time = at;
    // The segment turns finished time into time in the screen movie. The added microsecond keeps a
    // result rounded to just below a frame's start from picking the frame before it.
    request.sources[1] = source.frameAt(segment->sourceSeconds(at) + 1e-6).image;
    // The composition's first instruction is used whatever time is asked for; the time itself
    // travels in the request.
    return VelmoCompositor::compose(renderer, built.video.instructions[0], request, size);
}

// Holds the temporary folder and the take. GoogleTest makes a new object for each test, so a test
// may rewrite the take's movie, recording or edit without disturbing the others.
class ExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here returns from SetUp and the test body isn't run, so no test sees a take that
        // wasn't made.
        if (!test::haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
        guiApplication();
        take = test::makeExportTake(dir / "take");
        // The exporter doesn't create the destination's folder, so it has to be there first.
        fs::create_directories(dir / "out");
    }
    // Length of the finished movie as the time map works it out from the recorded duration and the
    // edit. It reads the intro's duration without a check, so it must be called while the take's
    // edit still has its intro.
    double finishedLength() const {
        const Edit& e = take.edit;
        return TimeMap(take.recording.duration, e.cuts, e.speeds, e.freezes, e.intro->duration, 0)
            .length();
    }
    // Exports the take with a preset's settings into "out" and returns the path the exporter
    // reports. Errors pass through to the caller.
    fs::path run(const ExportPreset& p, const std::string& name,
                 std::optional<Exporter::Range> range = std::nullopt) {
        // A preset without a short side takes the one that suits 640 x 400, the pixel size of the
        // take's screen movie.
        const double shortSide = p.shortSide ? *p.shortSide : Exporter::nativeShort({640, 400});
        return Exporter::exportMovie(FolderHandle::open(take.folder), take.recording, take.edit,
                                     take.scene(),
                                     {.to = dir / "out" / name,
                                      .shortSide = shortSide,
                                      .fps = p.fps,
                                      .codec = p.codec,
                                      .range = range});
    }
    test::TempDir dir;
    test::ExportTake take;
};

TEST_F(ExporterTest, EveryPresetWritesTheCodecSizeRateAndLengthTheTimeMapPredicts) {
    for (const ExportPreset& preset : exportPresets()) {
        // The 4K preset is checked on a short stretch, which also clips a range to the movie.
        std::optional<Exporter::Range> range;
        // The range starts 0.25 s before the end and asks for 5 s, so clipping must leave 0.25 s.
        if (preset.id == "4k") range = Exporter::Range{finishedLength() - 0.25, 5};
        std::vector<double> progress;
        const double shortSide = preset.shortSide ? *preset.shortSide : 1080.0;
        const fs::path file = Exporter::exportMovie(
            FolderHandle::open(take.folder), take.recording, take.edit, take.scene(),
            {.to = dir / "out" / (preset.id + ".mp4"),
             .shortSide = shortSide,
             .fps = preset.fps,
             .codec = preset.codec,
             .range = range,
             .progress = [&](double p) { progress.push_back(p); }});
        ASSERT_TRUE(fs::exists(file)) << preset.id;
        const Size size = aspectSize(Aspect::wide, shortSide);
        const auto probe = ffprobe(file);
        // Missing keys stop the test here with the preset's name; at() below would throw without
        // it.
        for (const char* key : {"video.codec_name", "video.width", "video.height",
                                "video.r_frame_rate", "video.duration", "audio.codec_name"})
            ASSERT_TRUE(probe.count(key)) << preset.id << " " << key;
        EXPECT_EQ(probe.at("video.codec_name"),
                  preset.codec == ExportCodec::h264 ? "h264" : "hevc");
        EXPECT_EQ(probe.at("video.width"), std::to_string(int(size.width))) << preset.id;
        EXPECT_EQ(probe.at("video.height"), std::to_string(int(size.height))) << preset.id;
        EXPECT_EQ(probe.at("video.r_frame_rate"), std::to_string(preset.fps) + "/1");
        EXPECT_EQ(probe.at("audio.codec_name"), "aac");
        const double expected = range ? 0.25 : finishedLength();
        // One and a half frames of slack, because a movie's length is a whole number of frames:
        // 0.025 s at 60 frames a second.
        EXPECT_NEAR(std::stod(probe.at("video.duration")), expected, 1.5 / preset.fps) << preset.id;
        ASSERT_FALSE(progress.empty());
        // 1.0 is kept for the last report. The earlier ones stop at 0.99, so a progress bar can't
        // look finished while the export is still working.
        EXPECT_EQ(progress.back(), 1.0);
        for (std::size_t i = 0; i + 1 < progress.size(); ++i)
            EXPECT_LE(progress[i], 0.99);
    }
    // One file for each of the four presets. The iterator lists hidden files too, so a temporary
    // file left behind would be counted.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}), 4);
}

TEST_F(ExporterTest, FramesMatchTheCompositorAtTheSameFinishedTimes) {
    const fs::path file = run(*exportPreset("best"), "best.mp4");
    // The composition the export drew from, and one compositor to draw the same times again.
    const Size size = aspectSize(Aspect::wide, 1080);
    auto box = std::make_shared<SceneBox>(take.scene());
    // Built with the size and frame rate the "best" export is expected to have, since the two
    // pictures are compared pixel by pixel.
    const auto built = CompositionBuilder::make(FolderHandle::open(take.folder), take.recording,
                                                take.edit, box, size, 60, true);
    VideoReader exported(file);
    VideoReader source(take.folder / "screen.mov");
    // In the intro hold, the first piece, the speed piece, after the cut, in the freeze.
    for (double t : {0.1, 0.55, 0.9, 1.25, 1.55}) {
        // Times are put on the 60-per-second frame grid: 0.55 s is frame 33. At 48000 units a
        // second a frame is exactly 800 units, so frame 33 is 26400 with nothing rounded away.
        const RationalTime at = RationalTime::fromSeconds(std::round(t * 60) / 60, 48000);
        const auto expected =
            composedAt(built, source, at, QSize(int(size.width), int(size.height)));
        ASSERT_TRUE(expected) << t;
        // A quarter of a frame past the start is well inside the frame, so small timestamp
        // rounding in the file can't select its neighbour.
        const QImage got = wrapFrame(exported.frameAt(at.seconds() + 0.25 / 60).image);
        // Encoding leaves a few levels on smooth card backgrounds; another frame differs by 40+.
        EXPECT_LT(difference(expected->convertToFormat(QImage::Format_ARGB32), got), 8.0) << t;
    }
}

TEST_F(ExporterTest, ProResKeepsAlphaOverATransparentBackground) {
    RenderScene scene = take.scene();
    // Alpha in the file needs both this and the alpha setting below: the scene leaves the
    // background undrawn, and the setting picks a codec that can store the result.
    scene.transparent = true;
    const fs::path file = Exporter::exportMovie(
        FolderHandle::open(take.folder), take.recording, take.edit, scene,
        {.to = dir / "out" / "clear.mov", .shortSide = 360, .fps = 30, .alpha = true});
    const auto probe = ffprobe(file);
    EXPECT_EQ(probe.at("video.codec_name"), "prores");
    // The tag "ap4h" is ProRes 4444, the kind that carries an alpha channel.
    EXPECT_EQ(probe.at("video.codec_tag_string"), "ap4h");
    // Matched by its beginning, because the rest of the pixel format's name tells bit depth and
    // byte order, which don't matter here.
    EXPECT_NE(probe.at("video.pix_fmt").find("yuva444"), std::string::npos);
    EXPECT_EQ(probe.at("audio.codec_name"), "aac");
    VideoReader reader(file);
    const ImageBuffer frame = reader.frameAt(1.0).image;
    // Index 3 of the mean colour is alpha. The corner holds nothing but background and must be
    // almost 0, while the centre is covered by the recording and must be almost 255; the margins
    // allow for encoding.
    EXPECT_LT(test::meanColour(frame, 0, 0, 8, 8)[3], 8.0); // background gone
    EXPECT_GT(test::meanColour(frame, frame.width() / 2, frame.height() / 2, 8, 8)[3], 240.0);
}

// A background picture of every format the choosers offer is what the exported frame shows.
TEST_F(ExporterTest, ABackgroundPictureOfEveryFormatOfferedIsExported) {
    if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // Points the user's data folder into the temporary one while this object lives, so the
    // pictures are looked up there and the real backgrounds folder isn't touched.
    const test::ScopedEnv env({"XDG_DATA_HOME=" + (dir / "data").string()});
    const fs::path kept = dir / "data" / "Velmo" / "Backgrounds";
    fs::create_directories(kept);
    Edit edit; // the look alone: nothing else covers the corner
    edit.style = take.edit.style;
    edit.style.background = "image";
    // Pure blue is far from the picture's colour: a picture that can't be read gives about 0, 0,
    // 255 in the corner instead of 219, 73, 170, and the checks below fail.
    edit.style.color = {0, 0, 1}; // what a picture that isn't read gives
    for (const PictureFormat& format : pictureFormats()) {
        const std::string name(format.name);
        const fs::path picture = kept / ("picture." + std::string(format.extensions.front()));
        // A colour that GIF's default palette holds exactly.
        ASSERT_EQ(
            test::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "color=c=0xDB49AA:s=64x48", "-frames:v", "1", picture.string()}),
            0)
            << name;
        // The loop changes one edit and copies it into a new scene each time. The exporter gets
        // the edit both on its own and inside the scene, so the two must agree.
        edit.style.imagePath = picture.string();
        RenderScene scene = take.scene();
        scene.edit = edit;
        // ProRes: near-lossless, so the colour is the picture's and not the encoder's.
        const fs::path file =
            Exporter::exportMovie(FolderHandle::open(take.folder), take.recording, edit, scene,
                                  {.to = dir / "out" / (name + ".mov"),
                                   .shortSide = 360,
                                   .fps = 30,
                                   .alpha = true,
                                   .range = Exporter::Range{0, 0.2}});
        VideoReader reader(file);
        // The 0.2 s range holds six frames at 30 a second, and 0.1 s falls inside it. Channels
        // come in the order blue, green, red, alpha, so red is at index 2.
        const auto bgra = test::meanColour(reader.frameAt(0.1).image, 0, 0, 8, 8);
        EXPECT_NEAR(bgra[2], 0xDB, 6) << name;
        EXPECT_NEAR(bgra[1], 0x49, 6) << name;
        EXPECT_NEAR(bgra[0], 0xAA, 6) << name;
    }
}

TEST_F(ExporterTest, CancellingLeavesNoTemporaryFileAndTheDestinationAlone) {
    const fs::path target = dir / "out" / "movie.mp4";
    // The old movie must survive: a destination is replaced when the new movie is complete, not
    // while it is being written.
    std::ofstream(target) << "old";
    Flag cancel;
    EXPECT_THROW(Exporter::exportMovie(FolderHandle::open(take.folder), take.recording, take.edit,
                                       take.scene(),
                                       {.to = target,
                                        .shortSide = 360,
                                        .fps = 30,
                                        .progress =
                                            [&](double p) {
                                                // Cancelling from the progress report, past a fifth
                                                // of the way, makes sure that writing has begun and
                                                // there is something to clean up.
                                                if (p > 0.2) cancel.set();
                                            },
                                        .cancelled = &cancel}),
                 Exporter::Cancelled);
    // Hidden files are listed as well, so a half-written movie would show up next to "movie.mp4".
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"movie.mp4"});
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

// Another user who can write the destination's folder renames a file of theirs over the hidden
// movie just as it is moved into place: the export fails with a sentence instead of passing their
// file off as the movie.
TEST_F(ExporterTest, AFileSwappedInAsTheMovieIsPlacedIsAFailure) {
    // The second member is the name the movie would end up under. With "movie.mp4" taken,
    // keepExisting moves on to "movie 2.mp4", and the message must give that name and not the one
    // asked for.
    const std::pair<Exporter::Placement, std::string> cases[] = {
        {Exporter::Placement::replace, "movie.mp4"},
        {Exporter::Placement::keepExisting, "movie 2.mp4"}};
    for (const auto& [placement, placed] : cases) {
        SCOPED_TRACE(placed);
        // Each case starts from the same folder, because the swapped file of the case before may
        // still be in it.
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        std::ofstream(dir / "out" / "movie.mp4") << "old";
        // The rename below uses this file up, so it is written again for each case.
        std::ofstream(dir / "theirs") << "a file of another user's, 37 bytes.\n";
        try {
            Exporter::exportMovie(FolderHandle::open(take.folder), take.recording, take.edit,
                                  take.scene(),
                                  {.to = dir / "out" / "movie.mp4",
                                   .shortSide = 360,
                                   .fps = 30,
                                   .placement = placement,
                                   .beforePlacing = [&](const fs::path& hidden) {
                                       // Runs when the hidden movie is finished but not yet
                                       // placed. Renaming within one temporary folder replaces the
                                       // hidden file in a single step, so the exporter finds
                                       // another file under the name it wrote.
                                       fs::rename(dir / "theirs", hidden);
                                   }});
            ADD_FAILURE() << "reported as exported";
        } catch (const VelmoError& e) {
            EXPECT_EQ(e.message(), "Another program put a file of its own under the export's name "
                                   "as it was saved: “" +
                                       placed +
                                       "” isn't the exported movie. Export again, to a folder "
                                       "only you can change.");
        }
    }
}

TEST_F(ExporterTest, AnExportRemovesWhatKilledExportsLeftButNeverAFileStillWritten) {
    const fs::path out = dir / "out";
    // Leftovers are recognised by their whole name: the prefix, a UUID and a movie extension. The
    // files in "others" each miss a part, such as "notes" where the UUID belongs or ".txt" at the
    // end, and must stay.
    const std::string uuid = Uuid::random().string();
    for (const char* ext : {".mp4", ".mov"})
        std::ofstream(out / (".velmo-export-" + uuid + ext)) << "half a movie";
    const std::vector<std::string> others = {"movie.mp4", ".velmo-export-notes.mp4",
                                             ".velmo-export-" + uuid + ".txt"};
    for (const auto& name : others)
        std::ofstream(out / name) << "not ours";

    // The first export waits, its hidden file open, until the second has begun writing.
    std::mutex lock;
    std::condition_variable changed;
    bool secondWrites = false;
    auto exportTo = [&](const std::string& name, std::function<void(double)> progress) {
        return Exporter::exportMovie(
            FolderHandle::open(take.folder), take.recording, take.edit, take.scene(),
            {.to = out / name, .shortSide = 360, .fps = 30, .progress = std::move(progress)});
    };
    // Sets the flag under the lock before notifying, so the waiting export can't miss the change
    // between testing the flag and going to sleep.
    auto writes = [&] {
        std::lock_guard guard(lock);
        secondWrites = true;
        changed.notify_all();
    };
    std::thread second;
    std::string failures;
    try {
        exportTo("first.mp4", [&](double p) {
            // Starts the second export once, at the first report from 30% on. Later reports find
            // the thread joinable and return at once.
            if (p < 0.3 || second.joinable()) return;
            second = std::thread([&] {
                try {
                    // A progress report from the second export shows that it is past its start,
                    // where leftovers are cleared while the first export's hidden file is still
                    // open.
                    exportTo("second.mp4", [&](double) { writes(); });
                } catch (const std::exception& e) {
                    failures += e.what();
                    // Raises the flag on failure as well; otherwise the first export would wait
                    // for ever and the test would hang instead of failing.
                    writes();
                }
            });
            std::unique_lock guard(lock);
            // Holding up the progress report holds up the first export. The predicate also covers
            // a second export that reported before this wait began.
            changed.wait(guard, [&] { return secondWrites; });
        });
    } catch (const std::exception& e) {
        failures += e.what();
    }
    // Not joinable means the first export ended before reaching 30%, so there is no second one to
    // judge.
    ASSERT_TRUE(second.joinable());
    second.join();
    ASSERT_EQ(failures, "");
    // Had the second export removed the first one's hidden file, the first would have nothing to
    // put in place.
    EXPECT_GT(VideoReader(out / "first.mp4").duration(), 1.0);
    EXPECT_GT(VideoReader(out / "second.mp4").duration(), 1.0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
        names.push_back(e.path().filename());
    // Directory order is unspecified, so both lists are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {"first.mp4", "second.mp4"});
    std::sort(expected.begin(), expected.end());
    // The two leftovers with a UUID are gone, the three other files remain, and each export added
    // its own movie.
    EXPECT_EQ(names, expected);
}

TEST_F(ExporterTest, BadRangesAndFoldersFailClearlyAndWriteNothing) {
    try {
        // The range starts at 50 s, long after the take ends, so clipping it to the movie leaves
        // nothing.
        run(*exportPreset("web"), "x.mp4", Exporter::Range{50, 1});
        ADD_FAILURE() << "a range outside the movie exported";
    } catch (const VelmoError& e) {
        EXPECT_STREQ(e.what(), "The export range is empty.");
    }
    EXPECT_THROW(Exporter::exportMovie(FolderHandle::open(take.folder), take.recording, take.edit,
                                       take.scene(),
                                       {.to = dir / "missing" / "x.mp4", .shortSide = 360}),
                 VelmoError);
    // Both failures must leave no trace: no movie or hidden file in "out", and no "missing" folder
    // made on the way.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A disk that fills while the movie is written: the user reads the writer's sentence naming
// the movie they chose (not the hidden file being written), and nothing is left on the disk.
TEST_F(ExporterTest, AFullDiskIsSaidOfTheChosenMovieAndLeavesNothing) {
    const fs::path disk = dir / "out" / "disk";
    fs::create_directories(disk);
    // 64 KiB is too little for this movie, so writing fails partway and not at the first byte's
    // permission check.
    test::SmallDisk small(disk, 64 * 1024);
    // Mounting needs rights that some machines don't give; the test is then skipped, not failed.
    if (!small.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << small.why();
    try {
        Exporter::exportMovie(FolderHandle::open(take.folder), take.recording, take.edit,
                              take.scene(),
                              {.to = disk / "movie.mp4", .shortSide = 360, .fps = 30});
        ADD_FAILURE() << "the export filled the disk and succeeded";
    } catch (const VelmoError& e) {
        EXPECT_STREQ(e.what(), "There isn't enough disk space to write “movie.mp4”.");
    }
    // Looked at while the small disk is still mounted, so this sees the folder the export wrote
    // to.
    EXPECT_TRUE(fs::is_empty(disk));
}

TEST_F(ExporterTest, NothingKeptExportsNothingWithOrWithoutCards) {
    Edit edit = take.edit;
    // The cut runs from 0 to 1.97 s of a 2 s recording.
    edit.cuts = {Cut{Uuid::random(), 0, 1.97}}; // 0.03 s of video left, less than is kept
    edit.speeds.clear();
    edit.freezes.clear();
    RenderScene scene = take.scene();
    // The two cards would last 0.9 s together. If their time counted towards the movie's length,
    // the range wouldn't be empty and a movie of cards alone would come out.
    for (const bool cards : {true, false}) {
        // The cards frame what is kept: with nothing kept they make no video of their own.
        edit.intro = cards ? std::optional(Card{"Hello", "", 0.5}) : std::nullopt;
        // The intro belongs to the edit and the outro to its style, so both places are set and
        // cleared.
        edit.style.outro = cards ? std::optional(Card{"Bye", "", 0.4}) : std::nullopt;
        scene.edit = edit;
        const fs::path file = dir / "out" / (cards ? "cards.mp4" : "none.mp4");
        try {
            Exporter::exportMovie(FolderHandle::open(take.folder), take.recording, edit, scene,
                                  {.to = file, .shortSide = 360, .fps = 30});
            ADD_FAILURE() << "a video without anything kept exported, cards " << cards;
        } catch (const VelmoError& e) {
            EXPECT_STREQ(e.what(), "The export range is empty.");
        }
        // The refusal must come without a file at the destination, with cards and without.
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(ExporterTest, SoundThatOutlastsThePictureIsExportedToItsEnd) {
    // As a recovered take: the picture stops 0.7 s before the sound and the recorded length.
    test::MovieSpec spec;
    spec.video =
        VideoSettings{VideoCodec::h264, 640, 400, 60, 4'000'000, 60, true, ColorTags::bt709, 2};
    // At 60 frames a second, 132 frames are 2.2 s of movie, while the pictures stop after 90, at
    // 1.5 s.
    spec.frames = 132;
    spec.pictureFrames = 90;
    spec.audioTracks = 2;
    test::writePatternMovie(take.folder / "screen.mov", spec);
    take.recording.duration = 2.2;
    // An empty edit has no cuts, speeds, freezes or cards, so finished time equals recorded time
    // and the lengths below can be compared with 2.2 directly.
    take.edit = Edit{};
    const fs::path file = Exporter::exportMovie(
        FolderHandle::open(take.folder), take.recording, take.edit, take.scene(),
        {.to = dir / "out" / "r.mp4", .shortSide = 360, .fps = 30});
    const auto probe = ffprobe(file);
    ASSERT_TRUE(probe.count("video.duration") && probe.count("audio.duration"));
    // The video track must reach 2.2 s as well: the export goes on drawing frames for the 0.7 s
    // that have no new picture.
    EXPECT_NEAR(std::stod(probe.at("video.duration")), 2.2, 1.5 / 30);
    EXPECT_NEAR(std::stod(probe.at("audio.duration")), 2.2, 0.05);
    // At 1.8 s the last picture is already 0.3 s old, so the sound heard here can't belong to the
    // part with pictures. Length alone would also be right for a silent track.
    EXPECT_GT(test::loudness(file, 1.8, 0.3), 0.05); // the sound after the last picture
}

// A take's movie overwritten in its middle or cut off would come out as a shorter movie: the
// export fails with a sentence that names the file, and leaves nothing. Whole movies export.
TEST_F(ExporterTest, AMovieDamagedInItsMiddleOrCutOffIsRefusedNamingTheFile) {
    struct Case {
        const char* name;
        bool fragmented; // as recordings are written
        std::function<void(const fs::path&)> damage;
        bool refused;
    };
    // The noise covers the middle third of the file and leaves its beginning and end intact; the
    // cut is made at half the file's size.
    const auto noise = [](const fs::path& f) { test::overwriteWithNoise(f, 1.0 / 3, 2.0 / 3); };
    const auto cut = [](const fs::path& f) { test::cutOff(f, 0.5); };
    const auto none = [](const fs::path&) {};
    // Each kind of damage is tried on both file layouts, and both undamaged movies are there to
    // show that the check doesn't refuse sound files.
    for (const Case& c :
         {Case{"whole, fragmented", true, none, false}, Case{"whole", false, none, false},
          Case{"middle overwritten, fragmented", true, noise, true},
          Case{"cut off, fragmented", true, cut, true},
          Case{"middle overwritten", false, noise, true}, Case{"cut off", false, cut, true}}) {
        test::MovieSpec spec;
        spec.video =
            VideoSettings{VideoCodec::h264, 320, 200, 30, 1'000'000, 30, false, ColorTags::bt709};
        // 180 frames at 30 a second are the 6 s given as the recorded duration below. The two must
        // match, or a whole movie would look too short.
        spec.frames = 180;
        spec.fragmented = c.fragmented;
        fs::remove(take.folder / "screen.mov");
        test::writePatternMovie(take.folder / "screen.mov", spec);
        c.damage(take.folder / "screen.mov");
        take.recording.duration = 6;
        take.recording.pixelSize = {320, 200};
        take.recording.audioTracks = std::vector<std::string>{"system"};
        take.edit = Edit{};
        const fs::path to = dir / "out" / "damaged.mp4";
        try {
            const fs::path file =
                Exporter::exportMovie(FolderHandle::open(take.folder), take.recording, take.edit,
                                      take.scene(), {.to = to, .shortSide = 200, .fps = 30});
            // Reached when the export succeeds, which is wrong for a damaged movie. For a whole
            // one the length must be the full 6 s.
            EXPECT_FALSE(c.refused) << c.name << ": exported";
            EXPECT_NEAR(std::stod(ffprobe(file).at("video.duration")), 6, 0.1) << c.name;
            // Removed so that the check for an empty folder below holds after a successful export
            // too.
            fs::remove(file);
        } catch (const VelmoError& e) {
            EXPECT_TRUE(c.refused) << c.name << ": " << e.what();
            // Names the take's file, not the destination, because that is the one the user has to
            // look at.
            EXPECT_NE(e.message().find("\u201cscreen.mov\u201d"), std::string::npos)
                << c.name << ": " << e.what();
        }
        EXPECT_TRUE(fs::is_empty(dir / "out")) << c.name;
    }
}

// Busy pictures at a low rate: the movie stays within the size the export sheet promises, where
// an average rate alone came out twice as big with H.264.
TEST_F(ExporterTest, AMovieStaysWithinItsSizeCeiling) {
    // The life pattern changes in fine detail from frame to frame, which is hard to compress. The
    // fixed seed gives the same pattern in each run, and the low CRF keeps the detail in the
    // source.
    ASSERT_EQ(test::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "life=s=640x360:mold=10:r=30:ratio=0.5:seed=1:"
                                "death_color=#C83232:life_color=#00ff00",
                                "-t", "4", "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p",
                                (take.folder / "screen.mov").string()}),
              0);
    take.recording.duration = 4;
    take.recording.pixelSize = {640, 360};
    take.recording.audioTracks = std::vector<std::string>{};
    take.edit = Edit{};
    // Without padding, rounded corners or shadow the busy picture fills the whole frame. At a
    // short side of 360 it is also drawn at its own 640 x 360, so no scaling smooths it.
    take.edit.style.padding = 0;
    take.edit.style.radius = 0;
    take.edit.style.shadow = 0;
    for (const ExportCodec codec : allExportCodecs()) {
        const std::string name(codecText(codec));
        const fs::path file = Exporter::exportMovie(
            FolderHandle::open(take.folder), take.recording, take.edit, take.scene(),
            {.to = dir / "out" / (name + ".mp4"), .shortSide = 360, .fps = 30, .codec = codec});
        ASSERT_TRUE(ffprobe(file).count("video.duration")) << name;
        // The recording lists no audio tracks, so the movie must have none. The size limit below
        // is worked out without sound and would otherwise be too low.
        EXPECT_FALSE(ffprobe(file).count("audio.codec_name")) << name;
        // The rate limits the average over the movie, and the buffer is what a busy stretch may
        // add on top. Both go into the byte limit for 4 s at 30 frames a second.
        const ExportVideoCeiling video = exportVideoCeiling({640, 360}, 30, codec);
        EXPECT_LE(std::int64_t(fs::file_size(file)),
                  exportBytesCeiling(4, 30, double(video.rate), double(video.buffer), false))
            << name;
    }
}

TEST_F(ExporterTest, GrainOfAPresetBackgroundIsTheSameInEveryFrameAndEveryRun) {
    // A corner of the frame shows only the background; the picture moves, the grain must not.
    auto corner = [](const ImageBuffer& frame) {
        // copy() makes an image with its own pixels, so the corner can be kept as "previous" after
        // the frame it came from is gone.
        QImage image = wrapFrame(frame).copy(0, 0, 24, 16);
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    // The look alone: zooms, cut dips and cards change the whole frame.
    Edit edit;
    edit.style = take.edit.style;
    RenderScene scene = take.scene();
    scene.edit = edit;
    auto exportAs = [&](const std::string& name) {
        // ProRes: near-lossless, so H.264's quantisation noise on the grain does not hide a change.
        return Exporter::exportMovie(
            FolderHandle::open(take.folder), take.recording, edit, scene,
            {.to = dir / "out" / name, .shortSide = 360, .fps = 30, .alpha = true});
    };
    // Two separate exports of the same scene: grain drawn from a fresh random seed for each run
    // would make them differ.
    const fs::path first = exportAs("a.mov");
    const fs::path second = exportAs("b.mov");
    VideoReader a(first), b(second);
    std::optional<QImage> previous;
    // Four frames in a row and one from much later, so that both grain changing with each frame
    // and grain drifting slowly would show.
    for (double t : {0.6, 0.6 + 1.0 / 30, 0.6 + 2.0 / 30, 0.6 + 3.0 / 30, 1.2}) {
        const QImage fromA = corner(a.frameAt(t).image);
        // A transparent corner would look the same in all frames and let the comparisons pass
        // without any grain in them.
        ASSERT_EQ(qAlpha(fromA.pixel(3, 3)), 255) << "the corner shows the background";
        // Runs are compared exactly, since the same input goes through the same encoder. Frames of
        // one movie are encoded separately, so those may differ by half a level on average.
        EXPECT_EQ(fromA, corner(b.frameAt(t).image)) << t;
        if (previous) {
            EXPECT_LT(difference(*previous, fromA), 0.5) << t;
        }
        previous = fromA;
    }
}

// The callout's yellow in a frame, as fractions of the frame; empty when there is none.
QRectF yellowBox(const QImage& frame) {
    const QImage image = frame.convertToFormat(QImage::Format_ARGB32);
    // The box starts inside out, so the first yellow pixel sets all four edges, and "right" is
    // still -1 when there was none.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qRed(row[x]) > 200 && qGreen(row[x]) > 160 && qGreen(row[x]) < 230 &&
                qBlue(row[x]) < 90) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0) return {};
    // Edges are inclusive pixels, hence the 1: columns 10 to 19 are 10 wide. Fractions let a 1920
    // x 1080 preview be compared with a smaller export.
    return {double(left) / image.width(), double(top) / image.height(),
            double(right - left + 1) / image.width(), double(bottom - top + 1) / image.height()};
}

// A text callout near the right edge while a zoom follows the pointer towards it: the editor's
// preview and the export show it at the same moment in the same place, pushed inside the frame.
TEST_F(ExporterTest, ACalloutDuringAZoomIsWhereThePreviewShowsIt) {
    test::MovieSpec spec;
    spec.video =
        VideoSettings{VideoCodec::h264, 1000, 700, 30, 4'000'000, 30, true, ColorTags::bt709, 2};
    // 135 frames at 30 a second are the 4.5 s of the recording.
    spec.frames = 135;
    spec.audioTracks = 0;
    test::writePatternMovie(take.folder / "screen.mov", spec);
    Recording& r = take.recording;
    r.duration = 4.5;
    r.pixelSize = Size{1000, 700};
    r.pointSize = Size{1000, 700};
    r.audioTracks = std::vector<std::string>{};
    r.cursor.clear();
    // 271 samples, 60 a second, move the pointer at an even pace from 0.3 to 0.9 of the width: k =
    // 135 is 2.25 s and 0.6. The zoom therefore has something to follow to the right for its whole
    // length.
    for (int k = 0; k <= 270; ++k)
        r.cursor.push_back(CursorSample{k / 60.0, 0.3 + 0.6 * k / 270.0, 0.5});
    take.edit = Edit{};
    Zoom zoom;
    zoom.start = 1.75;
    zoom.end = 3.45;
    zoom.scale = 2.4;
    take.edit.zooms = {zoom};
    Annotation note;
    note.kind = AnnotationKind::text;
    note.text = "Your note";
    note.tint = AnnotationTint::yellow;
    // The note is on screen from before the zoom begins until after it ends, so both times checked
    // below fall within it.
    note.start = 1.1;
    note.end = 4.1;
    note.from = note.to = Point{0.872, 0.617};
    take.edit.annotations = {note};

    const fs::path file =
        Exporter::exportMovie(FolderHandle::open(take.folder), r, take.edit, take.scene(),
                              {.to = dir / "out" / "zoomed.mp4",
                               .shortSide = 700,
                               .fps = 30,
                               .codec = ExportCodec::h264});
    // The preview draws at its own size, from its own composition of the take.
    auto box = std::make_shared<SceneBox>(take.scene());
    const auto preview = CompositionBuilder::make(FolderHandle::open(take.folder), r, take.edit,
                                                  box, {1920, 1080}, 60, false);
    VideoReader exported(file);
    VideoReader source(take.folder / "screen.mov");
    // Coming in, and held at the zoom's full scale.
    for (double t : {2.3, 2.8}) {
        SCOPED_TRACE(t);
        const auto shown =
            composedAt(preview, source, RationalTime::fromSeconds(t, 48000), QSize(1920, 1080));
        ASSERT_TRUE(shown);
        const QRectF inPreview = yellowBox(*shown);
        // Reads a quarter of an export frame past the asked time, so that rounding doesn't give
        // the frame before.
        const QRectF inExport = yellowBox(wrapFrame(exported.frameAt(t + 0.25 / 30).image));
        // Two empty boxes would agree on all edges, so each must hold some yellow before they are
        // compared.
        ASSERT_FALSE(inPreview.isEmpty());
        ASSERT_FALSE(inExport.isEmpty());
        // The callout has to stay in the right fifth of the frame and not run over its edge.
        EXPECT_LE(inPreview.right(), 1.0);
        EXPECT_GT(inPreview.left(), 0.8);
        // All four edges are compared, so a callout of another size fails as well as one that
        // moved. The slack of 0.01 is about 19 pixels across the 1920 of the preview.
        for (const auto& [a, b] : {std::pair{inPreview.left(), inExport.left()},
                                   {inPreview.top(), inExport.top()},
                                   {inPreview.right(), inExport.right()},
                                   {inPreview.bottom(), inExport.bottom()}})
            EXPECT_NEAR(a, b, 0.01);
    }
}

} // namespace
} // namespace velmo
