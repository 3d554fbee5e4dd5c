/*
 * Feeds hostile, planted, damaged and cut files to the media readers and checks how each one ends.
 * The tests build their files in a temporary folder around a numbered pattern movie, then open
 * them through the probe and the readers. Refusals must arrive as exceptions, random damage may
 * end in a refusal or a full read, and a movie cut after its header must still give what is left.
 * The number drawn into each pattern frame tells which picture came back, at 30 frames a second.
 */
#include "model/velmo_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "platform/sound/audio_reader.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace velmo {
namespace {

// The temporary stream closes at the end of the statement, so the file is complete before a reader
// opens it. The string's own length is used, so zero bytes in the noise are written too.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every reader refuses these with a sentence for the user: no crash, no hang, no other file read.
TEST(MediaSafety, RefusesWhatIsNotALocalMovie) {
    test::TempDir dir;
    test::MovieSpec spec;
    spec.frames = 30;
    spec.container = MovieContainer::mpeg4; // header at the end: a cut file has none
    test::writePatternMovie(dir / "good.mp4", spec);

    writeText(dir / "empty.mov", "");
    writeText(dir / "text.mov", "just some words, not a movie at all\n");
    std::string noise(64 * 1024, '\0');
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& c : noise)
        c = char(random());
    writeText(dir / "noise.mov", noise);
    // Playlists and concatenation scripts would make the reader open other files or URLs.
    writeText(dir / "list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ngood.mp4\n"
                                 "#EXT-X-ENDLIST\n");
    // The same kind of playlist under a movie's name: the refusal must hold for the content,
    // whatever the extension says.
    writeText(dir / "list.mov", "#EXTM3U\n#EXTINF:1,\nhttp://127.0.0.1:9/x.ts\n");
    writeText(dir / "concat.mov", "ffconcat version 1.0\nfile good.mp4\n");
    std::filesystem::copy_file(dir / "good.mp4", dir / "cut.mp4");
    std::filesystem::resize_file(dir / "cut.mp4", std::filesystem::file_size(dir / "good.mp4") / 2);
    // Nothing ever writes to this pipe, so a reader that opened it and waited for data would hang
    // the test.
    ASSERT_EQ(mkfifo((dir / "fifo.mov").c_str(), 0600), 0);

    for (const char* name : {"empty.mov", "text.mov", "noise.mov", "list.m3u8", "list.mov",
                             "concat.mov", "cut.mp4", "fifo.mov", "missing.mov", "."}) {
        auto path = dir / name;
        EXPECT_THROW(probeMedia(path), VelmoError) << name;
        // The braces matter: with parentheses this statement would declare a variable called path
        // instead of opening the file.
        EXPECT_THROW(VideoReader{path}, VelmoError) << name;
        EXPECT_THROW(AudioReader(path, AudioReader::Options{}), VelmoError) << name;
        // EXPECT_THROW swallows the exception, so the probe runs once more to look at its
        // sentence, which must name the file.
        try {
            probeMedia(path);
        } catch (const VelmoError& e) {
            EXPECT_NE(e.message().find(path.filename().string()), std::string::npos) << e.message();
        }
    }
}

// A take's own movie is read only as a regular file right inside the take: a link planted under
// its name is refused with a sentence by every reader, a pipe without waiting. The same link named
// by the user is theirs to follow.
TEST(MediaSafety, ATakesOwnMovieIsNeverReadThroughALink) {
    test::TempDir dir;
    test::MovieSpec spec;
    spec.frames = 15;
    test::writePatternMovie(dir / "private.mov", spec);
    std::filesystem::create_directories(dir / "take");
    std::filesystem::create_symlink(dir / "private.mov", dir / "take" / "screen.mov");
    // A relative link resolves from the folder it lies in, so this one also leads out of the take
    // to private.mov.
    std::filesystem::create_symlink("../private.mov", dir / "take" / "camera.mov");
    ASSERT_EQ(mkfifo((dir / "take" / "voice-clean.m4a").c_str(), 0600), 0);
    std::filesystem::copy_file(dir / "private.mov", dir / "take" / "own.mov");

    const AudioReader::Options sound;
    for (const char* name : {"screen.mov", "camera.mov"}) {
        const MediaFile file = MediaFile::inTake(FolderHandle::open(dir / "take"), name);
        const std::string sentence = "The take's file “" + std::string(name) +
                                     "” is a link to another file, so it isn't "
                                     "read.";
        // Wrapping each reader as a plain call lets one try block check all four. Only
        // PlantedMediaError is caught: another exception type escapes and fails the test.
        for (const std::function<void()>& read : std::vector<std::function<void()>>{
                 [&] { probeMedia(file); }, [&] { VideoReader{file}; },
                 [&] { AudioReader(file, sound); }, [&] { frameAtTime(file, 0); }}) {
            try {
                read();
                ADD_FAILURE() << name << " was read";
            } catch (const PlantedMediaError& e) {
                EXPECT_EQ(e.message(), sentence);
            }
        }
        // The same link given as a plain path is followed to private.mov, with its picture and
        // sound tracks.
        EXPECT_EQ(probeMedia(dir / "take" / name).tracks.size(), 2u) << "named by the user";
    }
    EXPECT_THROW(probeMedia(MediaFile::inTake(FolderHandle::open(dir / "take"), "voice-clean.m4a")),
                 VelmoError);
    EXPECT_THROW(probeMedia(MediaFile::inTake(FolderHandle::open(dir / "take"), "missing.mov")),
                 VelmoError);
    // A regular file inside the take must still open, or refusing everything would pass. Time 0.2
    // s at 30 frames a second is frame 6.
    const MediaFile own = MediaFile::inTake(FolderHandle::open(dir / "take"), "own.mov");
    EXPECT_EQ(probeMedia(own).tracks.size(), 2u);
    VideoReader reader(own);
    EXPECT_EQ(test::readFrameNumber(reader.frameAt(0.2).image), 6);
}

TEST(MediaSafety, DamagedMiddleNeverCrashes) {
    test::TempDir dir;
    test::MovieSpec spec;
    spec.frames = 90;
    test::writePatternMovie(dir / "movie.mov", spec);
    auto size = std::filesystem::file_size(dir / "movie.mov");
    // The generator is shared by all rounds, so each copy is damaged differently, yet in the same
    // way on every run.
    std::mt19937 random(11);
    for (int round = 0; round < 6; ++round) {
        auto path = dir / ("damaged" + std::to_string(round) + ".mov");
        std::filesystem::copy_file(dir / "movie.mov", path);
        {
            // Opening for both reading and writing keeps the existing bytes; output alone would
            // empty the file. The enclosing block closes the stream, so the damage is on disk
            // before the probe.
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            for (int hits = 0; hits < 40; ++hits) {
                // The remainder lies between 0 and size - 1, so a hit replaces a byte and never
                // makes the file longer.
                f.seekp(std::streamoff(random() % size));
                f.put(char(random()));
            }
        }
        // The first refusal skips the remaining steps, which is a pass. The loops run each reader
        // to its end, so one that never finishes shows up as a hang.
        try {
            probeMedia(path);
            VideoReader reader(path);
            reader.frameAt(1.0);
            while (reader.next()) {
            }
            AudioReader audio(path, AudioReader::Options{});
            while (audio.read()) {
            }
        } catch (const VelmoError&) {
            // A clear refusal is as good as reading what survived.
        }
    }
}

TEST(MediaSafety, TruncatedMovieWithHeaderFirstProbesWhatIsThere) {
    if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    test::MovieSpec spec;
    spec.frames = 150;
    spec.container = MovieContainer::mpeg4;
    test::writePatternMovie(dir / "movie.mp4", spec);
    // Copies the streams without encoding again and moves the index to the front, where the cut
    // below can't remove it.
    ASSERT_EQ(test::runProgram({"ffmpeg", "-y", "-i", (dir / "movie.mp4").string(), "-c", "copy",
                                "-movflags", "faststart", (dir / "fast.mp4").string()}),
              0);
    std::filesystem::resize_file(dir / "fast.mp4",
                                 std::filesystem::file_size(dir / "fast.mp4") / 2);
    MediaInfo info = probeMedia(dir / "fast.mp4");
    // The index still describes all 150 frames, 5 s, so a duration under 4.5 s shows that the
    // probe counts only what the file still holds.
    EXPECT_GT(info.duration, 0.5);
    EXPECT_LT(info.duration, 4.5);
    VideoReader reader(dir / "fast.mp4");
    // Frames come out in order; the last pictures before the cut may lack what they refer to.
    int last = -1;
    while (auto frame = reader.next()) {
        int number = test::readFrameNumber(frame->image);
        EXPECT_GT(number, last);
        last = number;
    }
    EXPECT_GT(last, 15);
    // Frame n ends at (n + 1) / 30 s: if the last were 74, the track should end near 2.5 s. The
    // tolerance of 0.2 s allows for six frames.
    EXPECT_NEAR(info.firstVideo()->end(), (last + 1) / 30.0, 0.2);
}

} // namespace
} // namespace velmo
