// Opening a take in the editor.

#include "editor_fixture.h"
#include "model/whole_file.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"

#include <cmath>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

// These tests check what a model holds right after a take is opened: playhead, edit, history,
// render scene, transcript words and waveform. Most write a project into a temporary folder, open
// it with the fixture's services and inspect the result. The waveform is computed apart from the
// opening and delivered through the loop, so its tests run the loop before checking. The last test
// opens a recording without video on a loop that counts timers, to show that a failed opening
// stops cleanly and saves nothing.
class EditorOpen : public EditorTest {};

TEST_F(EditorOpen, ThePlayheadStartsWhereTheTakeLeftIt) {
    struct Case {
        const char* name;
        std::optional<double> stored;
        bool still;
        double duration;
        double expected;
        // Defaults to no cut, so only the two cases about a cut at the start need to name one.
        std::optional<Cut> cut = std::nullopt;
    };
    // A usable stored time wins, limited to the take's length: 45 becomes 30. Without one, a still
    // take starts at its middle, 3 / 2 = 1.5, and others at 0; NaN counts as nothing stored. A
    // time inside the cut from 0 to 4 moves to the cut's end, so both 0 and 2 give 4.
    const Case cases[] = {
        {"stored", 12.5, false, 30, 12.5},
        {"none", std::nullopt, false, 30, 0},
        {"still take, none", std::nullopt, true, 3, 1.5},
        {"still take, stored", 1, true, 3, 1},
        {"past the end", 45, false, 30, 30},
        {"not a number", NAN, false, 30, 0},
        {"none, the start cut", std::nullopt, false, 30, 4, Cut{.start = 0, .end = 4}},
        {"stored in the start cut", 2, false, 30, 4, Cut{.start = 0, .end = 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        Recording recording = testRecording(c.duration);
        if (c.still) recording.still = true;
        Edit edit;
        if (c.cut) edit.cuts.push_back(*c.cut);
        auto project = makeProject(folder / "take", recording, edit);
        project->playhead = c.stored;
        // The editor's poster is taken where its first picture is.
        EXPECT_DOUBLE_EQ(EditorModel::openingTime(*project), c.expected);
        auto model = open(project);
        ASSERT_TRUE(model);
        EXPECT_DOUBLE_EQ(model->time(), c.expected);
        // The model's time counts along the recording, the player's along the output with cuts
        // removed. With 0 to 4 cut, model time 4 is player time 0, so the two can't be compared
        // without the map.
        EXPECT_DOUBLE_EQ(player->currentTime(), model->playerMap().output(c.expected));
        EXPECT_FALSE(model->playing());
    }
}

TEST_F(EditorOpen, AFreshModelHoldsTheTakeAsStored) {
    Edit edit;
    edit.cuts = {Cut{Uuid::random(), 2, 4}};
    auto model = open(makeProject(dir / "take", testRecording(), edit));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->edit(), edit);
    // The stored edit is itself the first history entry, so there is nothing to undo right after
    // opening.
    ASSERT_EQ(model->history().size(), 1u);
    EXPECT_EQ(model->history()[0], edit);
    EXPECT_EQ(model->nextAnnotationKind(), AnnotationKind::arrow);
    RenderScene scene = model->box()->get();
    EXPECT_EQ(scene.edit, edit);
    EXPECT_FALSE(scene.live || scene.cards || scene.transparent || scene.cursorOnly);
    EXPECT_EQ(scene.folder.path(), dir / "take");
    ASSERT_TRUE(scene.map);
    // The 30 s recording loses the 2 s between 2 and 4.
    EXPECT_EQ(scene.map->length(), 28);
    EXPECT_EQ(player->item().video.renderSize, (Size{1920, 1080}));
    EXPECT_EQ(model->audioKinds(), (std::vector<std::string>{"system", "mic"}));
    // Opening alone must not leave a change waiting to be saved.
    EXPECT_FALSE(model->editsPending());
}

TEST_F(EditorOpen, OutsideTranscriptsGiveWordsOnlyWhenReadable) {
    const std::string good = R"({"locale":"en-US","words":[{"t":1,"d":0.5,"text":"hi"}]})";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        size_t words;
    };
    // The damaged text stops after 30 characters, inside the first word's "t" key. The deep one is
    // 200 balanced brackets. Whatever is wrong with the transcript, the take must still open, just
    // without words.
    const Case cases[] = {
        {"readable", [&](const fs::path& f) { writeText(f, good); }, 1},
        {"missing", [](const fs::path&) {}, 0},
        {"damaged", [&](const fs::path& f) { writeText(f, good.substr(0, 30)); }, 0},
        {"a word without text",
         [](const fs::path& f) { writeText(f, R"({"locale":"en","words":[{"t":1,"d":1}]})"); }, 0},
        {"too deep",
         [](const fs::path& f) { writeText(f, std::string(200, '[') + std::string(200, ']')); }, 0},
        {"a folder", [](const fs::path& f) { fs::create_directories(f); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        auto project = makeProject(folder / "take");
        // Runs after the project has created the folder and before the opening, which is when the
        // transcript has to be in place.
        c.make(folder / "take/transcript.json");
        auto model = open(project);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->words().size(), c.words);
    }
}

TEST_F(EditorOpen, TheWaveformArrivesLaterAndNeverReachesAClosedEditor) {
    int calls = 0;
    peaks = [&](const MediaFile& movie, int perSecond) {
        ++calls;
        EXPECT_EQ(movie.path().filename(), "screen.mov");
        EXPECT_TRUE(movie.takeOwn());
        EXPECT_EQ(perSecond, 20);
        // 20 peaks a second over the 30 s recording make 600.
        return std::vector<float>(600, 0.5f);
    };
    auto model = open(makeProject(dir / "a"));
    ASSERT_TRUE(model);
    run(0.1);
    EXPECT_EQ(model->waveform().size(), 600u);

    // A waveform that can't be computed costs only the waveform: the model still opens and the
    // list stays empty.
    peaks = [](const MediaFile&, int) -> std::vector<float> { throw VelmoError("unreadable"); };
    model = open(makeProject(dir / "b"));
    ASSERT_TRUE(model);
    run(0.1);
    EXPECT_TRUE(model->waveform().empty());

    // Closed before the peaks are ready: the result is dropped.
    std::atomic<bool> go{false};
    // Holds the worker until the flag is set, so the editor is certain to be closed before the
    // peaks exist.
    peaks = [&](const MediaFile&, int) {
        while (!go)
            std::this_thread::yield();
        return std::vector<float>(10, 1.0f);
    };
    auto [late, error] = tryOpen(makeProject(dir / "c"));
    ASSERT_TRUE(late) << error;
    std::weak_ptr<EditorModel> gone = late;
    late.reset();
    // The model is gone while the worker is still busy, which shows that the pending work doesn't
    // keep it alive.
    EXPECT_TRUE(gone.expired());
    // Lets the worker return; the loop then runs so that its late result can arrive with no model
    // to receive it.
    go = true;
    run(0.1);
}

// Counts the timers alive on the loop, to show that a failed opening leaves none behind.
class CountingLoop final : public MainLoop {
public:
    explicit CountingLoop(MainLoop& inner) : inner_(inner) {}
    void post(std::function<void()> task) override { inner_.post(std::move(task)); }
    std::unique_ptr<Timer> repeating(double interval, double tolerance,
                                     std::function<void()> fire) override {
        // The real timer is wrapped in one that adjusts the count as it is created and destroyed,
        // while firing stays with the inner loop.
        return std::make_unique<Counted>(*this,
                                         inner_.repeating(interval, tolerance, std::move(fire)));
    }
    std::unique_ptr<Timer> once(double delay, std::function<void()> fire) override {
        return std::make_unique<Counted>(*this, inner_.once(delay, std::move(fire)));
    }
    std::shared_ptr<void> expectPost() override { return inner_.expectPost(); }
    int live = 0;

private:
    class Counted final : public Timer {
    public:
        Counted(CountingLoop& loop, std::unique_ptr<Timer> timer)
            : loop_(loop), timer_(std::move(timer)) {
            ++loop_.live;
        }
        // The count follows lifetime, not cancel(): a timer that was cancelled but is still held
        // counts as alive.
        ~Counted() override { --loop_.live; }
        void cancel() override { timer_->cancel(); }

    private:
        CountingLoop& loop_;
        std::unique_ptr<Timer> timer_;
    };
    MainLoop& inner_;
};

TEST_F(EditorOpen, AScreenRecordingWithoutVideoFailsTheOpeningAndLeavesNothingRunning) {
    fs::path folder = dir / "take";
    fs::create_directories(folder);
    MovieSpec spec;
    spec.withVideo = false;
    writePatternMovie(folder / "screen.mov", spec);
    auto project = makeProject(folder, testRecording(3));
    // Set only in memory, after the project was written, so the file on disk has no playhead. If
    // the failed opening saved anything, the 1 would show up there.
    project->playhead = 1;

    CountingLoop counting(loop);
    bool peaked = false;
    // The services and the fake player both use the counting loop, so timers made by either are
    // counted. The peaks function only records that it was asked.
    EditorServices s{counting, clock, host, {}, [&](const MediaFile&, int) {
                         peaked = true;
                         return std::vector<float>{};
                     }};
    auto [model, error] =
        openModel(loop, project, s, std::make_unique<FakePreviewPlayback>(counting, clock));
    // Gives leftover work a second to show itself before the checks for no timers and no peaks
    // request.
    run(1);
    EXPECT_FALSE(model);
    EXPECT_EQ(error, "The screen recording has no video.");
    EXPECT_EQ(counting.live, 0);
    EXPECT_FALSE(peaked);
    // Nothing was written either: the stored playhead stays as it was.
    EXPECT_FALSE(ProjectFile::decode(readFile(folder / "project.json", 1 << 20)).playhead);
}

} // namespace
} // namespace velmo::test
