#include "app/take_media.h"
#include "model/take_files.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

Edit firstEdit(const Recording&, const Style& style) {
    Edit edit;
    edit.style = style;
    return edit;
}

// A recording cut off by a crash: a fragmented screen.mov missing its tail, with the last
// checkpoint beside it.
TEST(TakeMedia, RecoversATruncatedFragmentedRecording) {
    test::TempDir lib;
    const fs::path take = lib / "Velmo 2026-12-13 at 15.48.36";
    fs::create_directories(take);
    test::MovieSpec spec;
    spec.video.keyframeInterval = 15; // a fragment every half second
    spec.frames = 120;                // 4 s at 30 fps
    spec.fragmented = true;
    test::writePatternMovie(take / "screen.mov", spec);
    fs::resize_file(take / "screen.mov", fs::file_size(take / "screen.mov") * 6 / 10);
    test::writeText(take / "progress.json",
                    R"({"duration":4.2,"pixelSize":[640,480],"cursor":[{"t":0.5,"x":0.1,"y":0.2}],)"
                    R"("clicks":[{"t":1,"x":0.1,"y":0.2}],"activity":[],"hasCamera":true,)"
                    R"("cameraOffset":0.1})");
    test::writeText(take / kSpaceReserveFile, "held for the take file");
    // Too short to keep: less than half a second of video.
    const fs::path blip = lib / "blip";
    fs::create_directories(blip);
    spec.frames = 12;
    spec.audioTracks = 0;
    test::writePatternMovie(blip / "screen.mov", spec);

    auto counts = Project::recoverInterrupted(lib.path(), Style{}, movieProbe(), firstEdit);
    EXPECT_EQ(counts.recovered, 1);
    EXPECT_EQ(counts.failed(), 1);
    EXPECT_TRUE(fs::exists(blip / ".unrecoverable"));

    auto restored = Project::load(take);
    EXPECT_GT(restored->recording.duration, 0.5);
    EXPECT_LT(restored->recording.duration, 4.0);
    EXPECT_EQ(restored->recording.pixelSize, (Size{320, 240}));
    EXPECT_FALSE(restored->recording.hasCamera); // no camera.mov
    EXPECT_EQ(restored->recording.cursor.size(), 1u);
    // A recovered take keeps nothing of the recording's own bookkeeping.
    EXPECT_FALSE(fs::exists(take / "progress.json"));
    EXPECT_FALSE(fs::exists(take / kSpaceReserveFile));
    // The fragment the crash cut in two is gone: what is kept decodes cleanly.
    if (test::findProgram("ffmpeg")) {
        EXPECT_EQ(test::decodeErrors(take / "screen.mov"), "");
    }
    ASSERT_EQ(Project::all(lib.path()).size(), 1u);

    // The library's still of the restored take.
    auto still = takeThumbnail(*restored, 160);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->width(), 160);
    EXPECT_EQ(still->height(), 120);
    // At most 1 s in: frame 30 of the 30 fps movie, give or take the decoder's seek.
    EXPECT_NEAR(test::readFrameNumber(*still), 30, 3);
    Project missing(lib / "nothing", Recording{}, Edit{});
    EXPECT_FALSE(takeThumbnail(missing, 160));
}

} // namespace
} // namespace velmo
