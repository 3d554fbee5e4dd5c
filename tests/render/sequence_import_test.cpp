/*
 * Imports movies into a library folder with Sequence::importVideo and checks the take that results
 * or, for a refusal, the message and the folder left behind. The sources are made on the spot in a
 * temporary folder, then turned, overwritten, cut off or replaced by things that are no movie.
 * Accepted takes are read back through probeMedia and VideoReader from their screen.mov. Refusals
 * must arrive as VelmoError and cancelling as Exporter::Cancelled, and after either the library
 * must be empty.
 */
#include "model/timecode.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "render/cancel_watch.h"
#include "render/composition/exporter.h"
#include "render/composition/sequence.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// A folder that does not exist counts as empty. The order matters, as is_empty throws for a
// missing path.
bool isEmptyFolder(const fs::path& folder) {
    return !fs::exists(folder) || fs::is_empty(folder);
}

// A copy of `from` whose media data is all zeros: its header still describes a movie.
void writeScrambledCopy(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Walks the file's top-level boxes. Each starts with a big-endian 32-bit size, which counts
    // the header itself, and a four-letter type: a box of 32 bytes at 0 puts the next one at 32.
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        // Goes through uint8_t first: a plain char of 0x80 or more may be negative, and widening
        // it would set all the upper bits of the size.
        const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(bytes[at + i])); };
        std::size_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        // A size of 0 (to the end of the file), 1 (a 64-bit size follows) or one that runs past
        // the end is taken as the rest of the file. That also makes every step at least 8 bytes,
        // so the loop ends.
        if (size < 8 || at + size > bytes.size()) size = bytes.size() - at;
        // Only the content after the 8-byte header is cleared. The boxes that describe the tracks
        // stay whole, so the file still opens as a movie and fails only once its pictures are
        // decoded.
        if (bytes.compare(at + 4, 4, "mdat") == 0)
            std::fill(bytes.begin() + std::ptrdiff_t(at + 8),
                      bytes.begin() + std::ptrdiff_t(at + size), '\0');
        at += size;
    }
    // The unnamed stream closes at the end of the statement, so the copy is complete on disk when
    // the function returns.
    std::ofstream(to, std::ios::binary) << bytes;
}

TEST(SequenceImport, RotatedPhoneMovieBecomesAnUprightTake) {
    if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    test::MovieSpec spec;
    spec.frames = 30;
    test::writePatternMovie(dir / "plain.mov", spec);
    // A second dot in the name: only the last extension may be dropped, which makes the title
    // "Phone clip.final".
    const fs::path phone = dir / "Phone clip.final.mov";
    ASSERT_TRUE(test::writeRotatedCopy(dir / "plain.mov", phone, 90));
    // The remainder is 90 for a turn of 90 as well as 270, so the check does not depend on which
    // way the turn is stored.
    ASSERT_EQ(probeMedia(phone).rotation() % 180, 90); // stored a quarter turn away

    const fs::path library = dir / "Velmo";
    const Project::Ptr take = Sequence::importVideo(phone, library);
    EXPECT_EQ(take->folder().parent_path(), library);
    // rfind with position 0 can match only at the very start, so this tests for the prefix.
    EXPECT_EQ(take->folder().filename().string().rfind("Imported ", 0), 0u);
    EXPECT_EQ(take->title, "Phone clip.final");
    // The source is 320 × 240 and lies on its side; the take has the size as seen, with width and
    // height exchanged.
    EXPECT_EQ(take->recording.pixelSize, (Size{240, 320}));
    EXPECT_NEAR(take->recording.duration, 1.0, 0.05);
    EXPECT_FALSE(take->recording.hasCamera);
    EXPECT_TRUE(take->recording.cursor.empty());
    const Style& style = take->edit().style;
    // An imported movie starts out bare: no camera picture, padding, rounded corners or shadow.
    EXPECT_FALSE(style.cam.show);
    EXPECT_EQ(style.padding, 0);
    EXPECT_EQ(style.radius, 0);
    EXPECT_EQ(style.shadow, 0);
    EXPECT_EQ(style.background, "aurora");

    // The stored frames have the recorded size and need no turning.
    const MediaInfo copy = probeMedia(take->folder() / "screen.mov");
    // The turn is worked into the pixels and not carried over as a flag. If both were done, a
    // player would turn the picture twice.
    EXPECT_EQ(copy.rotation(), 0);
    EXPECT_EQ(copy.naturalSize(), take->recording.pixelSize);
    EXPECT_TRUE(copy.hasAudio());
    const ImageBuffer frame = VideoReader(take->folder() / "screen.mov").frameAt(0.5).image;
    EXPECT_EQ(frame.width(), 240);
    EXPECT_EQ(frame.height(), 320);
    EXPECT_TRUE(fs::exists(take->folder() / "project.json"));
    // The new folder has to be found as a project when the library is listed, not merely exist.
    EXPECT_EQ(Project::all(library).size(), 1u);
    EXPECT_TRUE(fs::exists(phone)); // only read
}

TEST(SequenceImport, MovieWithoutSoundImports) {
    test::TempDir dir;
    test::MovieSpec spec;
    spec.frames = 20;
    spec.audioTracks = 0;
    test::writePatternMovie(dir / "Silent.mp4", spec);
    const Project::Ptr take = Sequence::importVideo(dir / "Silent.mp4", dir / "Velmo");
    EXPECT_EQ(take->title, "Silent");
    EXPECT_EQ(take->recording.pixelSize, (Size{320, 240}));
    const MediaInfo copy = probeMedia(take->folder() / "screen.mov");
    EXPECT_FALSE(copy.hasAudio());
    // The number is read from the picture itself. At 30 frames a second 0.35 falls at 10.5, within
    // frame 10, so a frame lost or doubled on the way would give another number.
    EXPECT_EQ(test::readFrameNumber(VideoReader(take->folder() / "screen.mov").frameAt(0.35).image),
              10);
}

// A movie overwritten in its middle or cut off would come in shorter than it is: refused with a
// sentence that names it and where it breaks (for a cut-off one, where what is left stops
// decoding), leaving nothing in the library.
TEST(SequenceImport, AMovieDamagedInItsMiddleOrCutOffIsRefusedNamingIt) {
    if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    const fs::path library = dir / "Velmo";
    fs::create_directories(library);
    // A phone's kind of movie, its index ahead of the pictures, and a recording's kind.
    const auto phoneMovie = [&](const fs::path& to) {
        ASSERT_EQ(
            test::runProgram({"ffmpeg",   "-v",      "error",     "-y",
                              "-f",       "lavfi",   "-i",        "testsrc2=s=320x240:r=30:d=6",
                              "-f",       "lavfi",   "-i",        "sine=d=6",
                              "-c:v",     "libx264", "-g",        "30",
                              "-c:a",     "aac",     "-movflags", "+faststart",
                              to.string()}),
            0);
    };
    const auto fragmented = [&](const fs::path& to) {
        test::MovieSpec spec;
        // 180 frames are six seconds, the same length as the phone's kind of movie.
        spec.frames = 180;
        spec.fragmented = true;
        test::writePatternMovie(to, spec);
    };
    // The end of the last picture that decodes.
    const auto decodedUntil = [](const fs::path& movie) {
        double until = 0;
        try {
            VideoReader reader(movie);
            while (const auto frame = reader.next())
                until = frame->time + frame->duration;
        } catch (const VelmoError&) {
        }
        return until;
    };
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::function<void(const fs::path&)> damage;
        bool cut; // what is left decodes up to where the damage is named
    };
    // Replaces the middle third and leaves the file's length, start and end as they were.
    const auto noise = [](const fs::path& f) { test::overwriteWithNoise(f, 1.0 / 3, 2.0 / 3); };
    const auto half = [](const fs::path& f) { test::cutOff(f, 0.5); };
    const auto twoFifths = [](const fs::path& f) { test::cutOff(f, 0.4); };
    for (const Case& c : {Case{"Overwritten.mp4", phoneMovie, noise, false},
                          Case{"Cut off.mp4", phoneMovie, half, true},
                          Case{"Cut to two fifths.mp4", phoneMovie, twoFifths, true},
                          Case{"Overwritten.mov", fragmented, noise, false},
                          Case{"Cut off.mov", fragmented, half, true}}) {
        SCOPED_TRACE(c.name);
        c.make(dir / c.name);
        c.damage(dir / c.name);
        // Matches as a prefix, so any start such as 0:02 will do. For an overwritten movie the
        // exact point is not checked, only that it lies in the first ten seconds.
        std::string from = "0:0";
        if (c.cut) {
            const auto after = probeMedia(dir / c.name).damagedAfter;
            ASSERT_TRUE(after);
            const double decoded = decodedUntil(dir / c.name);
            // Rules out a movie of which nothing decodes, where two values near zero would agree
            // and prove nothing.
            EXPECT_GT(decoded, 1.0);
            EXPECT_NEAR(*after, decoded, 0.5);
            // For a cut-off movie the sentence must name this very time, as the probe reports it.
            from = timecode(*after);
        }
        try {
            Sequence::importVideo(dir / c.name, library);
            ADD_FAILURE() << c.name << " imported";
        } catch (const VelmoError& e) {
            // The quotation marks are the curly ones, and the file name inside them keeps its
            // extension.
            EXPECT_NE(e.message().find("\u201c" + c.name + "\u201d is damaged from " + from),
                      std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(isEmptyFolder(library)) << c.name;
    }
}

TEST(SequenceImport, WhatIsNotAMovieIsRefusedAndLeavesNoFolder) {
    test::TempDir dir;
    const fs::path library = dir / "Velmo";
    fs::create_directories(library);
    test::MovieSpec movie;
    movie.frames = 10;
    test::writePatternMovie(dir / "real.mov", movie);
    // Copies the spec first and then drops the picture, so the file is sound alone.
    test::MovieSpec sound = movie;
    sound.withVideo = false;
    test::writePatternMovie(dir / "voice.m4a", sound);
    std::ofstream(dir / "notes.mov") << "just some text, not a movie";
    writeScrambledCopy(dir / "real.mov", dir / "scrambled.mov");
    // A playlist naming a real movie must not be followed.
    std::ofstream(dir / "list.m3u8") << "#EXTM3U\n#EXTINF:1,\n"
                                     << (dir / "real.mov").string() << "\n";
    // The same trap in ffmpeg's own concat format, which also names another file to open.
    std::ofstream(dir / "concat.txt")
        << "ffconcat version 1.0\nfile '" << (dir / "real.mov").string() << "'\n";

    struct Case {
        fs::path file;
        std::string message; // empty: the media layer's own sentence
    };
    // Where the message is left empty, any sentence will do as long as there is one. The table
    // also holds a file that was never written, a network address and a folder, none of which may
    // pass as a movie.
    for (const Case& c : {Case{dir / "voice.m4a", "Choose a readable video file."},
                          Case{dir / "scrambled.mov", "This video format can't be imported."},
                          Case{dir / "notes.mov", ""}, Case{dir / "list.m3u8", ""},
                          Case{dir / "concat.txt", ""}, Case{dir / "missing.mov", ""},
                          Case{"http://example.com/clip.mp4", ""}, Case{dir.path(), ""}}) {
        try {
            Sequence::importVideo(c.file, library);
            ADD_FAILURE() << c.file << " imported";
        } catch (const VelmoError& e) {
            if (!c.message.empty()) {
                EXPECT_EQ(e.message(), c.message) << c.file;
            }
            EXPECT_FALSE(e.message().empty());
        }
        // Checked after each case, so a folder left behind is reported with the file that caused
        // it.
        EXPECT_TRUE(isEmptyFolder(library)) << c.file;
    }

    Flag cancelled;
    // Set before the import begins: even a file that is a real movie must then end in Cancelled,
    // not in a finished take.
    cancelled.set();
    EXPECT_THROW(Sequence::importVideo(dir / "real.mov", library, &cancelled), Exporter::Cancelled);
    EXPECT_TRUE(isEmptyFolder(library));

    // Cancelled while the copy is being written.
    test::MovieSpec longer;
    // 600 frames make the copy take long enough for the cancel to land while it is still being
    // written.
    longer.frames = 600;
    test::writePatternMovie(dir / "long.mov", longer);
    Flag later;
    // Has to exist before the import, which does not return until it is done or cancelled. It gets
    // the same flag as the import and the name prefix to look for in the library.
    const test::CancelWatch watch(library, ".velmo-export-", later);
    EXPECT_THROW(Sequence::importVideo(dir / "long.mov", library, &later), Exporter::Cancelled);
    // Without this check a Cancelled thrown for another reason would pass for one that came from
    // the watch.
    EXPECT_TRUE(watch.fired());
    EXPECT_TRUE(isEmptyFolder(library));
}

} // namespace
} // namespace velmo
