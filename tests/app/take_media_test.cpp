#include "app/take_media.h"
#include "model/take_files.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    // A recovered take keeps its checkpoint, and nothing of the space it held while recording.
    EXPECT_TRUE(fs::exists(take / "progress.json"));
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

// Whatever stands in an interrupted recording's folder as its lock, checkpoint or movies (a pipe,
// a link to one, a folder), recovery reads none of it blindly and returns: a good movie is
// restored beside the odd entry, an odd movie marks the folder.
TEST(TakeMedia, RecoveryReturnsWhateverStandsInARecordingsFolder) {
    test::TempDir lib;
    ASSERT_EQ(::mkfifo((lib / ".pipe").c_str(), 0600), 0);
    const fs::path movie = lib / ".movie.mov";
    test::writePatternMovie(movie);
    const std::pair<std::string, std::function<void(const fs::path&)>> kinds[] = {
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to a pipe", [&](const fs::path& p) { fs::create_symlink(lib / ".pipe", p); }},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
    };
    std::vector<std::pair<fs::path, bool>> folders; // and whether it is restored
    for (const std::string entry : {".recording.lock", "progress.json", "screen.mov", "camera.mov"})
        for (const auto& [kind, make] : kinds) {
            const fs::path folder = lib / (entry + " as " + kind);
            fs::create_directories(folder);
            if (entry != "screen.mov") fs::copy_file(movie, folder / "screen.mov");
            if (entry == "camera.mov")
                test::writeText(folder / "progress.json",
                                R"({"duration":3,"pixelSize":[320,240],)"
                                R"("cursor":[],"clicks":[],"activity":[],)"
                                R"("hasCamera":true,"cameraOffset":0})");
            make(folder / entry);
            folders.emplace_back(folder, entry != "screen.mov");
        }
    const auto counts = Project::recoverInterrupted(lib.path(), Style{}, movieProbe(), firstEdit);
    EXPECT_EQ(counts.recovered, 9);
    EXPECT_EQ(counts.failed(), 3);
    for (const auto& [folder, restored] : folders) {
        SCOPED_TRACE(folder.filename().string());
        EXPECT_EQ(fs::exists(folder / "project.json"), restored);
        EXPECT_EQ(fs::exists(folder / ".unrecoverable"), !restored);
    }
    EXPECT_FALSE(Project::load(lib / "camera.mov as pipe")->recording.hasCamera);
}

} // namespace
} // namespace velmo
