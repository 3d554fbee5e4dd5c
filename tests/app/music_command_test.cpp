/*
 * Runs the real executable's `music` command, which lists the built-in tracks when given no name
 * and otherwise saves the named one in the user's cache and prints its path. Each test has its own
 * temporary folder, and runs within a test share its cache, which is how a second request can be
 * seen to reuse the first one's file.
 */
#include "app/cli_run.h"
#include "platform/media/media_probe.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

class MusicCommand : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path cache = dir / "cache";

    // Every folder handed to the child lies under dir, so the user's own library, settings and
    // cache stay out of the result.
    test::CliResult run(const std::vector<std::string>& args) {
        return test::runCli(args,
                            {"VELMO_LIBRARY=" + (dir / "lib").string(),
                             "VELMO_CONFIG_DIR=" + (dir / "config").string(),
                             "XDG_CACHE_HOME=" + cache.string(), "HOME=" + (dir / "home").string(),
                             "QT_QPA_PLATFORM=offscreen"},
                            dir.path());
    }
};

TEST_F(MusicCommand, ListsTheSixTracks) {
    const auto r = run({"music"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Drift\tCalm\t72 bpm\n"
                     "Focus\tLo-fi\t84 bpm\n"
                     "Paper\tGentle\t96 bpm\n"
                     "Sunrise\tUplifting\t108 bpm\n"
                     "Momentum\tDriving\t120 bpm\n"
                     "Night\tMoody\t76 bpm\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(cache / "Velmo")); // listing renders nothing
}

TEST_F(MusicCommand, SavesATrackOnceAndPrintsItsPath) {
    // The file name is lower case however the track was typed: "DRIFT" and "drift" both lead here.
    const fs::path expected = cache / "Velmo" / "Music" / "drift.m4a";
    const auto first = run({"music", "DRIFT"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, expected.string() + "\n");
    const MediaInfo info = probeMedia(expected);
    ASSERT_EQ(info.tracks.size(), 1u);
    EXPECT_EQ(info.tracks[0].codec, "aac");
    EXPECT_EQ(info.tracks[0].sampleRate, 44100);
    EXPECT_EQ(info.tracks[0].channels, 2);
    // 2,352,000 samples at 44,100 a second come to about 53.33 s; the tolerance of 0.05 s is 2,205
    // samples, a little over two AAC frames of 1,024.
    EXPECT_NEAR(info.duration, 2'352'000 / 44100.0, 0.05);
    const auto written = fs::last_write_time(expected);
    const auto second = run({"music", "drift"});
    EXPECT_EQ(second.out, first.out);
    // An unchanged write time shows that the second run didn't render the track again.
    EXPECT_EQ(fs::last_write_time(expected), written);
    EXPECT_EQ(test::namesIn(expected.parent_path()), std::vector<std::string>{"drift.m4a"});
}

TEST_F(MusicCommand, UnknownTrack) {
    // Neither the saved file's name nor the second column of the listing, "Calm" for Drift, stands
    // in for a title.
    for (const std::string word : {"nope", "drift.m4a", "Calm"}) {
        const auto r = run({"music", word});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "velmo: No track called “" + word + "”.\n");
    }
}

} // namespace
} // namespace velmo
