// Capture movies cut short (a full disk, a crash) are cut back to their last whole fragment, so
// what is kept decodes cleanly; other files are left alone.

#include "platform/media/media_probe.h"
#include "platform/media/movie_fragments.h"
#include "platform/media/movie_writer.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Cuts `name` in `folder`, opened as a take is.
std::int64_t cutIn(const fs::path& folder, const std::string& name) {
    return cutToWholeFragments(FolderHandle::open(folder), name);
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MovieFragments, AMovieCutAnywhereKeepsItsWholeFragmentsAndDecodesCleanly) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    test::MovieSpec spec;
    spec.video.keyframeInterval = 15; // a fragment every half second
    spec.frames = 120;                // 4 s at 30 fps, with sound
    spec.fragmented = true;
    const auto whole = dir / "whole.mov";
    test::writePatternMovie(whole, spec);
    const std::string original = bytesOf(whole);
    EXPECT_EQ(cutIn(dir.path(), "whole.mov"), 0); // a finished movie is whole

    for (double share : {0.35, 0.5, 0.62, 0.8, 0.97}) {
        SCOPED_TRACE(share);
        const auto movie = dir / "cut.mov";
        fs::copy_file(whole, movie, fs::copy_options::overwrite_existing);
        const auto at = std::uintmax_t(double(original.size()) * share);
        fs::resize_file(movie, at);
        EXPECT_NE(test::decodeErrors(movie), "") << "a movie cut mid-fragment shows errors";

        const auto cut = cutIn(dir.path(), "cut.mov");
        EXPECT_GT(cut, 0);
        const std::string kept = bytesOf(movie);
        EXPECT_EQ(kept.size() + std::size_t(cut), at);
        EXPECT_EQ(kept, original.substr(0, kept.size()));
        EXPECT_EQ(test::decodeErrors(movie), "");
        const auto info = probeMedia(movie);
        ASSERT_TRUE(info.hasVideo());
        EXPECT_GT(info.duration, 4.0 * share - 1.2);
        EXPECT_EQ(cutIn(dir.path(), "cut.mov"), 0); // once is enough
    }

    // A link in a take's place of its movie: what it names, maybe outside the take, stays whole.
    const auto elsewhere = dir / "elsewhere.mov";
    fs::copy_file(whole, elsewhere);
    fs::resize_file(elsewhere, original.size() / 2);
    fs::create_symlink(elsewhere, dir / "linked.mov");
    EXPECT_EQ(cutIn(dir.path(), "linked.mov"), 0);
    EXPECT_EQ(fs::file_size(elsewhere), original.size() / 2);
}

TEST(MovieFragments, OtherFilesAreLeftAsTheyAre) {
    test::TempDir dir;
    test::MovieSpec spec;
    spec.frames = 60;
    const auto plain = dir / "plain.mov"; // not fragmented: its index is at the end
    test::writePatternMovie(plain, spec);
    const auto size = fs::file_size(plain);
    fs::resize_file(plain, size / 2);
    EXPECT_EQ(cutIn(dir.path(), "plain.mov"), 0);
    EXPECT_EQ(fs::file_size(plain), size / 2);

    const auto text = dir / "notes.txt";
    std::ofstream(text) << "not a movie at all, but long enough to look at";
    EXPECT_EQ(cutIn(dir.path(), "notes.txt"), 0);
    EXPECT_EQ(cutIn(dir.path(), "missing.mov"), 0);
    // Never waited on or read as a movie.
    ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
    EXPECT_EQ(cutIn(dir.path(), "pipe.mov"), 0);
    fs::create_directories(dir / "folder.mov");
    EXPECT_EQ(cutIn(dir.path(), "folder.mov"), 0);
}

// A capture that fills a small disk fails with the disk named as the cause, and keeps a movie
// that decodes cleanly.
TEST(MovieFragments, ACaptureThatRunsOutOfSpaceKeepsWholeFragments) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    fs::create_directories(dir / "disk");
    test::SmallDisk disk(dir / "disk", 3 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    MovieWriter::Options options;
    options.destination = dir / "disk" / "screen.mov";
    options.video = VideoSettings{VideoCodec::h264, 320, 240, 30};
    options.video->frameReordering = false;
    options.video->keyframeInterval = 15;
    options.audio.push_back({48000, 2, 192000});
    options.fragmented = true;
    options.realTime = true;
    options.queueFrames = 8;
    MovieWriter writer(options);
    // Noise does not compress: a few seconds fill the disk.
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(320 * 240 * 4);
    std::vector<float> sound(4800 * 2, 0.0f);
    int frame = 0;
    for (; frame < 30 * 120 && writer.status() == MovieWriter::Status::writing; ++frame) {
        for (auto& byte : noise)
            byte = std::uint8_t(random());
        while (writer.status() == MovieWriter::Status::writing && !writer.isReadyForVideo())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        writer.appendVideo(BgraView{noise.data(), 320, 240, 320 * 4}, frame / 30.0);
        if (frame % 3 == 0) writer.appendAudio(0, sound.data(), 4800, frame / 30.0);
    }
    EXPECT_EQ(writer.finish(), MovieWriter::Status::failed);
    EXPECT_TRUE(writer.outOfSpace());
    EXPECT_EQ(writer.errorMessage(), "There isn't enough disk space to write “screen.mov”.");
    EXPECT_EQ(test::decodeErrors(options.destination), "");
    const auto info = probeMedia(options.destination);
    ASSERT_TRUE(info.hasVideo());
    EXPECT_GT(info.duration, 0.5);
    EXPECT_LT(info.duration, frame / 30.0);
}

} // namespace
} // namespace velmo
