// The whole editor model on a real take: the real composition builder and preview player, sound
// into a private PulseAudio null sink, the real clock. Edits made and undone end up in
// project.json exactly, with the playhead where playback was paused.

#include "editor_fixture.h"
#include "gui_application.h"
#include "platform/sound/audio_output.h"
#include "render/preview/preview_player.h"
#include "support/media_fixture.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"

#include <fstream>
#include <sstream>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

TEST(EditorPlayback, PlaysEditsUndoesAndSavesExactlyWhatIsLeft) {
    std::string skip;
    auto pulse = PulseServer::start(skip);
    if (!pulse) GTEST_SKIP() << skip;
    ScopedEnv env(pulse->env());
    guiApplication();

    TempDir dir;
    fs::path folder = dir / "take";
    fs::create_directories(folder);
    MovieSpec spec;
    spec.frames = 120; // 4 s at 30 fps with a tone
    writePatternMovie(folder / "screen.mov", spec);
    Recording recording;
    recording.duration = 4;
    recording.pixelSize = {320, 240};
    recording.audioTracks = std::vector<std::string>{"system"};
    auto project = makeProject(folder, recording);

    EventLoop loop(Clock::monotonic());
    TestHost host;
    EditorServices services{loop, Clock::monotonic(), host, {}, {}};
    auto [model, error] = openModel(loop, project, services,
                                    std::make_unique<PreviewPlayer>(loop, makeAudioOutput()));
    ASSERT_TRUE(model) << error;

    model->play();
    ASSERT_TRUE(loop.runUntil([&] { return model->time() >= 1.0; }, 30));
    EXPECT_TRUE(model->playing());

    Cut cut{Uuid::random(), 2, 2.5};
    Zoom zoom;
    zoom.start = 0.5;
    zoom.end = 1.5;
    zoom.scale = 2;
    model->commit([&](Edit& e) { e.cuts.push_back(cut); });
    model->commit([&](Edit& e) { e.zooms.push_back(zoom); });
    model->commit([&](Edit& e) { e.style.radius = 3; });
    model->undo();
    ASSERT_EQ(model->historyIndex(), 2u);

    // The rebuild for the cut keeps playing; play on until past it, then pause.
    ASSERT_TRUE(loop.runUntil([&] { return model->time() >= 2.6; }, 30));
    EXPECT_TRUE(model->playing());
    model->pause();
    loop.runFor(0.2);
    double paused = model->time();
    EXPECT_GE(paused, 2.5);
    ASSERT_TRUE(model->built().map);
    EXPECT_EQ(model->built().map->pieces().size(), 2u);

    ASSERT_TRUE(model->flushEdits());
    std::ifstream in(folder / "project.json");
    std::stringstream text;
    text << in.rdbuf();
    ProjectFile file = ProjectFile::decode(text.str());
    Edit expected;
    expected.cuts = {cut};
    expected.zooms = {zoom};
    EXPECT_EQ(file.edit, expected);
    EXPECT_DOUBLE_EQ(file.playhead.value_or(-1), std::floor(paused * 30) / 30);
    model.reset();
    loop.runFor(0.2);
}

} // namespace
} // namespace velmo::test
