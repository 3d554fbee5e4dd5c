// The frame under the playhead (its size, its text, saving it) and the subtitle texts.

#include "editor_fixture.h"
#include "gui_application.h"
#include "model/unicode_text.h"
#include "model/whole_file.h"
#include "platform/files/paths.h"
#include "platform/media/picture.h"
#include "platform/recognition/text_recognition.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"

#include <QFont>
#include <QPainter>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

const std::vector<QString> kLines = {"Quarterly report draft", "Revenue grew 12 percent"};

// Draws each line in `ink` on plain `paper`, starting a tenth of the width from the left.
// Baselines lie at 35 % of the height and then every 20 %, so two lines fit well and a fourth
// would come close to the bottom edge. No lines give a blank picture.
QImage textPicture(int width, int height, QColor ink, QColor paper,
                   const std::vector<QString>& lines) {
    // Qt needs a running GUI application before fonts can be used, and the plain TEST cases have
    // no fixture to start one.
    guiApplication();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(paper);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    // The font grows with the picture: 1080 / 14 gives 77 pixels, 360 / 14 gives 25.
    font.setPixelSize(height / 14);
    painter.setFont(font);
    painter.setPen(ink);
    for (std::size_t i = 0; i < lines.size(); ++i)
        painter.drawText(width / 10, int(height * (0.35 + 0.2 * double(i))), lines[i]);
    return image;
}

TEST(ReadText, GivesExactlyTheLinesDarkOnLightAndLightOnDark) {
    for (auto [ink, paper] : {std::pair{QColor(20, 20, 20), QColor(250, 250, 245)},
                              std::pair{QColor(240, 240, 240), QColor(30, 34, 40)}}) {
        // The whole string is compared, so a stray character, an extra line or a trailing newline
        // fails the test as much as a misread word does.
        EXPECT_EQ(EditorModel::readText(textPicture(1920, 1080, ink, paper, kLines)),
                  "Quarterly report draft\nRevenue grew 12 percent")
            << "ink " << ink.name().toStdString();
    }
}

TEST(ReadText, BlankPicturesAndMissingLanguageDataGiveNoText) {
    EXPECT_EQ(EditorModel::readText(textPicture(640, 360, Qt::black, Qt::white, {})), "");
    EXPECT_EQ(EditorModel::readText(QImage()), "");
    // This picture does hold text, so the empty result below comes from the language "zzz", for
    // which there is no data, and not from a blank image. The recognizer is called directly
    // because readText takes no language.
    const QImage text = textPicture(640, 360, Qt::black, Qt::white, kLines);
    EXPECT_TRUE(
        recognizeTextLines(
            {text.constBits(), text.width(), text.height(), int(text.bytesPerLine())}, {"zzz", {}})
            .empty());
}

TEST(FrameFileName, TakesTheNameAndThePlayhead) {
    struct Case {
        const char* name;
        bool still;
        double playhead;
        const char* file;
    };
    // The time is minutes, a dot and two-digit seconds, with the fraction dropped: 65.4 s gives
    // 1.05. Hours are not split off, so 3725 s gives 62.05. A still gets no time, whatever the
    // playhead. Slashes become dashes, since a file name can't hold them, and the narrow no-break
    // space becomes a plain one.
    for (Case c :
         {Case{"Demo/Intro", false, 65.4, "Demo-Intro 1.05.png"},
          Case{"Shot", true, 65.4, "Shot.png"}, Case{"a/b/c", false, 3725, "a-b-c 62.05.png"},
          Case{"Dec 13, 2026 at 3:48\u202FPM", true, 0, "Dec 13, 2026 at 3:48 PM.png"}}) {
        EXPECT_EQ(EditorModel::frameFileName(c.name, c.still, c.playhead), c.file);
    }
}

class EditorFrameTest : public EditorTest {
protected:
    // A take whose screen.mov is made by `write`, opened with the real composition builder.
    std::shared_ptr<EditorModel> openTake(Size pixels, Aspect aspect,
                                          const std::function<void(const fs::path&)>& write) {
        // Each call gets its own numbered folder, so a test can open several takes without one
        // overwriting another's movie or project.
        const fs::path folder = dir / ("take " + std::to_string(++takes_));
        fs::create_directories(folder);
        write(folder / "screen.mov");
        Recording recording;
        recording.duration = 1;
        recording.pixelSize = pixels;
        Edit edit;
        edit.style.aspect = aspect;
        EditorServices s = services();
        // Clears the fixture's fake builder, whose composition is empty and would give no pictures
        // to grab.
        s.build = {};
        auto [model, error] = openModel(loop, makeProject(folder, recording, edit), s,
                                        std::make_unique<FakePreviewPlayback>(loop, clock));
        EXPECT_TRUE(model) << error;
        // This way of opening goes round tryOpen, which sets `player`. Clearing it keeps a test
        // from reaching a player that belonged to an earlier model.
        player = nullptr;
        run();
        return model;
    }
    std::shared_ptr<EditorModel> openPattern(int width, int height, Aspect aspect) {
        return openTake({double(width), double(height)}, aspect, [&](const fs::path& movie) {
            MovieSpec spec;
            spec.video.width = width;
            spec.video.height = height;
            spec.frames = 30;
            spec.audioTracks = 0;
            writePatternMovie(movie, spec);
        });
    }
    // A one-second movie showing a picture, made by the ffmpeg command.
    std::shared_ptr<EditorModel> openPicture(const QImage& picture) {
        return openTake({double(picture.width()), double(picture.height())}, Aspect::wide,
                        [&](const fs::path& movie) {
                            // The picture file is shared by all calls. That works because ffmpeg
                            // has finished with it before openTake returns.
                            const fs::path png = dir / "picture.png";
                            writePng(png, {picture.constBits(), picture.width(), picture.height(),
                                           int(picture.bytesPerLine())});
                            // Repeats the single picture for one second at 30 frames a second,
                            // matching the duration openTake records. The yuv420p format stores
                            // colour at half size, so pictures should have even sides, as 1280x720
                            // has.
                            ASSERT_EQ(runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y",
                                                  "-loop", "1", "-i", png.string(), "-t", "1", "-r",
                                                  "30", "-pix_fmt", "yuv420p", movie.string()}),
                                      0);
                        });
    }
    // Runs a task to its end on the loop.
    template <class T> std::optional<T> finish(Task<T> task) {
        std::optional<T> out;
        bool done = false;
        // The task and the result go in as parameters, not captures: a coroutine keeps its
        // parameters in its own frame, while a lambda's captures live only as long as the lambda
        // object.
        auto wrap = [](Task<T> t, std::optional<T>& result) -> Task<void> { result = co_await t; };
        // The callback runs on success and on failure alike and ignores the exception. A failed
        // task therefore shows as an empty result, which callers have to check.
        spawn(wrap(std::move(task), out), [&](std::exception_ptr) { done = true; });
        EXPECT_TRUE(loop.runUntil([&] { return done; }, 120));
        return out;
    }
    void until(const std::function<bool()>& done) { EXPECT_TRUE(loop.runUntil(done, 120)); }

    int takes_ = 0;
};

TEST_F(EditorFrameTest, FramesHaveTheRecordingsShortSideButAtLeast1080) {
    struct Case {
        int width, height;
        Aspect aspect;
        int outWidth, outHeight;
    };
    // A short side of 720 is raised to 1080, which scales 1280x720 by 1.5 to 1920x1080. Short
    // sides of 1440 and 1080 are kept; in the tall case the short side is the width.
    const Case cases[] = {Case{1280, 720, Aspect::wide, 1920, 1080},
                          Case{2560, 1440, Aspect::wide, 2560, 1440},
                          Case{1080, 1920, Aspect::tall, 1080, 1920}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(EditorModel::frameSize(
                      Recording{.pixelSize = {double(c.width), double(c.height)}}, c.aspect),
                  (Size{double(c.outWidth), double(c.outHeight)}));
        // The grabbed frame from a generated movie; the first one while playing: playback
        // stops first and stays where it stopped.
        auto model = openPattern(c.width, c.height, c.aspect);
        // Comparing addresses works only because `c` is a reference into the array; with a copy no
        // case would play first.
        const bool playFirst = &c == &cases[0];
        if (playFirst) {
            model->play();
            loop.runFor(0.3);
            ASSERT_TRUE(model->playing());
        }
        auto frame = finish(model->currentFrame());
        if (playFirst) {
            EXPECT_FALSE(model->playing());
        }
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width(), c.outWidth);
        EXPECT_EQ(frame->height(), c.outHeight);
    }
}

TEST_F(EditorFrameTest, CopyTextCopiesTheLinesOrBeepsOnABlankFrame) {
    // openPicture runs the ffmpeg command to make its movie.
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // A marker: it must survive the blank frame, and its change later shows that the text has
    // arrived.
    host.copied = "before";
    auto blank = openPicture(textPicture(1280, 720, Qt::black, Qt::white, {}));
    blank->copyText();
    until([&] { return host.beeps == 1; });
    EXPECT_EQ(host.copied, "before");
    blank.reset();

    auto text = openPicture(textPicture(1280, 720, Qt::black, Qt::white, kLines));
    text->copyText();
    until([&] { return host.copied != "before"; });
    EXPECT_EQ(host.copied, "Quarterly report draft\nRevenue grew 12 percent");
    text->copyFrame();
    until([&] { return !host.copiedImage.isNull(); });
    // The 1280x720 recording is copied at the raised size, with a short side of 1080.
    EXPECT_EQ(host.copiedImage.size(), QSize(1920, 1080));
    // Still the one beep from the blank frame: copying the text and the frame added none.
    EXPECT_EQ(host.beeps, 1);
}

TEST_F(EditorFrameTest, SavingWritesAPngOrLeavesTheOldFileAlone) {
    const fs::path target = dir / "saved.png";
    writeText(target, "old");
    // The fake builder's composition has no pictures: the grab fails, the old file stays.
    auto empty = open(makeProject(dir / "empty"));
    // The test host answers the dialog inside the call, so the answer has to be set before
    // saveFrame.
    host.answer = target;
    empty->saveFrame();
    until([&] { return host.beeps == 1; });
    EXPECT_EQ(readText(target), "old");
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].folder, paths::picturesDir());
    EXPECT_EQ(host.asked[0].filter, "PNG image (*.png)");
    empty.reset();

    // A 4:3 recording in a wide frame: the short side of 240 is raised to 1080 and the aspect
    // makes the width 1920. The host still answers with the same target, so this save replaces the
    // old file.
    auto model = openPattern(320, 240, Aspect::wide);
    model->saveFrame();
    until([&] { return readText(target) != "old"; });
    ASSERT_EQ(host.asked.size(), 2u);
    // The name a date gives the take, with a plain space where it has a no-break one (before
    // "AM" or "PM"), so scripts can handle the file.
    EXPECT_EQ(host.asked[1].suggestedName,
              text::withPlainSpaces(model->project().displayName()) + " 0.00.png");
    const ImageBuffer saved = loadPicture(target);
    EXPECT_EQ(saved.width(), 1920);
    EXPECT_EQ(saved.height(), 1080);

    // Cancelling the dialog does nothing at all.
    host.answer.reset();
    model->saveFrame();
    // Gives a late beep or write a second of fake time to show up before the count is checked.
    run(1);
    EXPECT_EQ(host.beeps, 1);
}

TEST_F(EditorTest, SubtitleTextsFollowCutsAndTheIntroCard) {
    struct Case {
        const char* what;
        std::vector<Cut> cuts;
        double intro;
        const char* vtt;
        const char* srt;
    };
    // The caption runs from 1 to 2.5 s in each case. Cutting 0 to 1 moves it to 0 to 1.5, and a 3
    // s intro moves it to 4 to 5.5. A cut from 0.5 to 3 covers it whole, which leaves the header
    // in WebVTT and nothing in SRT, a format without one.
    const Case cases[] = {
        {"plain",
         {},
         0,
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\n\n",
         "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n"},
        {"after a cut",
         {Cut{Uuid::random(), 0, 1}},
         0,
         "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nHello\n\n",
         "1\n00:00:00,000 --> 00:00:01,500\nHello\n\n"},
        {"inside a cut", {Cut{Uuid::random(), 0.5, 3}}, 0, "WEBVTT\n\n", ""},
        {"intro card",
         {},
         3,
         "WEBVTT\n\n00:00:04.000 --> 00:00:05.500\nHello\n\n",
         "1\n00:00:04,000 --> 00:00:05,500\nHello\n\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        Edit edit;
        edit.captions.push_back(Caption{Uuid::random(), 1, 2.5, "Hello", std::nullopt});
        edit.cuts = c.cuts;
        // A length of 0 leaves the card unset. The fake builder doesn't read the intro, so the
        // shift expected here can't come from the map it builds.
        if (c.intro > 0) edit.intro = Card{"Title", "", c.intro};
        auto model = open(makeProject(dir / ("take" + std::to_string(++n)), testRecording(), edit));
        EXPECT_EQ(model->vtt(), c.vtt) << c.what;
        EXPECT_EQ(model->srt(), c.srt) << c.what;
    }
    auto none = open(makeProject(dir / "none"));
    EXPECT_EQ(none->vtt(), "WEBVTT\n\n");
    EXPECT_EQ(none->srt(), "");
}

TEST_F(EditorTest, SubtitleFilesOfferTheTakeNameAndReportFailedWrites) {
    Edit edit;
    edit.captions = {Caption{Uuid::random(), 1, 2, "hello", std::nullopt}};
    edit.cuts = {Cut{Uuid::random(), 0.5, 2.5}}; // the only line lies inside a cut
    auto model = open(makeProject(dir / "Demo", testRecording(), edit));

    host.answer = dir / "out.srt";
    model->saveSubtitles(false);
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].suggestedName, "Demo.srt");
    // Checked apart from the content, so that an empty file is told from none at all. The loop is
    // not run first: the save has finished when the call returns.
    ASSERT_TRUE(std::filesystem::exists(dir / "out.srt"));
    EXPECT_EQ(readFile(dir / "out.srt"), "") << "captions all cut: an empty file";

    // A folder that is not there: the reason shows, and nothing is left behind.
    host.answer = dir / "missing" / "out.vtt";
    model->saveSubtitles(true);
    EXPECT_EQ(host.asked.back().suggestedName, "Demo.vtt");
    ASSERT_TRUE(model->transcriptionError());
    EXPECT_TRUE(model->transcriptionError()->starts_with("Couldn't save the subtitles: "))
        << *model->transcriptionError();
    // The prefix alone is 29 characters, so more than 30 means that some reason follows it.
    EXPECT_GT(model->transcriptionError()->size(), 30u) << "with the reason";
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    // The next good save clears that message; a cancelled one changes nothing.
    host.answer = std::nullopt;
    // No path is chosen, so nothing is written and the message of the failed save stays.
    model->saveSubtitles(true);
    EXPECT_TRUE(model->transcriptionError());
    host.answer = dir / "out.vtt";
    model->saveSubtitles(true);
    EXPECT_FALSE(model->transcriptionError());
    EXPECT_EQ(readFile(dir / "out.vtt"), "WEBVTT\n\n");

    // A transcription's own failure is not the save's to clear.
    model->setTranscriptionError("No speech was found in this take's audio.");
    // The host still answers with out.vtt, which could be written just before, so the save goes
    // through. The message stays because it was set from outside, though both kinds are read
    // through transcriptionError.
    model->saveSubtitles(false);
    EXPECT_EQ(model->transcriptionError(), "No speech was found in this take's audio.");
}

} // namespace
} // namespace velmo::test
