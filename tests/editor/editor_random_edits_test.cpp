// Random runs of the timeline operations with undo and redo: the edit stays ordered and finite,
// every selection names an item or nothing, and nothing reads past a list.

#include "editor_fixture.h"
#include "model/finite_values.h"
#include "support/take_fixture.h"

#include <algorithm>
#include <random>

namespace velmo::test {
namespace {

// Drives one editor model through 600 pseudo-random steps and checks its current edit after each
// one, so a broken rule shows up at the step that caused it. A step draws a lane and one of twelve
// numbers, which picks an operation such as adding, trimming, undoing or selecting. State carries
// over from step to step, so operations meet whatever selection, playhead and history the earlier
// ones left. The run ends with the pending save and a flush.
template <class Items> bool sortedByStart(const Items& items) {
    return std::is_sorted(items.begin(), items.end(),
                          [](const auto& a, const auto& b) { return a.start < b.start; });
}

class EditorRandomEdits : public EditorTest {};

TEST_F(EditorRandomEdits, OperationsKeepTheEditSound) {
    writeText(dir / "take/transcript.json",
              R"({"locale":"en-US","words":[{"t":1,"d":0.4,"text":"a"},{"t":2,"d":0.5,"text":"b"},)"
              R"({"t":4,"d":0.3,"text":"c"},{"t":9,"d":0.6,"text":"d"}]})");
    auto model = open(makeProject(dir / "take", testRecording(20)));
    ASSERT_TRUE(model);
    // The fixed seed repeats the same draws on the same toolchain, so the step number printed by a
    // failure can be reached again.
    std::mt19937 random(7);
    // Both ranges overshoot on purpose: times fall before 0 and past 20, and points fall outside 0
    // to 1, so the model has to handle them itself.
    std::uniform_real_distribution<double> time(-1, 21), unit(-0.5, 1.5);
    for (int step = 0; step < 600; ++step) {
        const auto lane = kTimelineLanes[random() % std::size(kTimelineLanes)];
        switch (random() % 12) {
        case 0:
        case 1:
            model->add(lane, time(random));
            break;
        case 2:
            model->setTime(time(random));
            model->addFreeze();
            break;
        case 3:
            model->deleteSelection();
            break;
        case 4:
            model->setTime(time(random));
            model->split();
            break;
        case 5:
            model->setTime(time(random));
            random() % 2 ? model->trimStart() : model->trimEnd();
            break;
        case 6: {
            // The transcript has four words, so index 4 is one past the last, and a may be greater
            // than b.
            const std::size_t a = random() % 5, b = random() % 5;
            random() % 2 ? model->cutWords(a, b) : model->restoreWords(a, b);
            break;
        }
        case 7:
            model->undo();
            break;
        case 8:
            model->redo();
            break;
        case 9:
            model->setOverlayPoints({unit(random), unit(random)}, {unit(random), unit(random)});
            break;
        case 10:
            model->pin({unit(random), unit(random)});
            break;
        case 11: {
            const auto spans = model->ranges(lane);
            if (!spans.empty()) {
                // Select some item of the lane, or one that no longer exists.
                const std::size_t i = random() % (spans.size() + 1);
                // With three items i runs from 0 to 3, and 3 leaves this fresh id in place, so the
                // selection names nothing.
                Uuid id = Uuid::random();
                withLane(model->edit(), lane, [&](const auto& items) {
                    if (i < items.size()) id = items[i].id;
                });
                model->setSelection(EditorSelection{lane, id});
            }
            break;
        }
        }
        const Edit& e = model->edit();
        ASSERT_TRUE(allFinite(e)) << step;
        ASSERT_TRUE(sortedByStart(e.cuts)) << step;
        ASSERT_TRUE(std::is_sorted(e.freezes.begin(), e.freezes.end(),
                                   [](const Freeze& a, const Freeze& b) { return a.at < b.at; }));
        // A cut lasts at least 0.05 s; the small allowance covers rounding in the subtraction.
        for (const auto& cut : e.cuts)
            ASSERT_GE(cut.end - cut.start, 0.05 - 1e-12) << step;
        for (const auto& mask : e.masks) {
            ASSERT_GE(mask.rect.origin.x, 0);
            ASSERT_LE(mask.rect.origin.x + mask.rect.size.width, 1 + 1e-12);
        }
        // The result is dropped: the call only has to cope with whatever points the selected item
        // has, here with a rectangle of no size.
        if (const auto points = model->overlayPoints())
            (void)model->outputRect({points->first, {}});
    }
    EXPECT_GT(model->history().size(), 20u); // the run really edited
    run(1);
    EXPECT_TRUE(model->flushEdits());
}

} // namespace
} // namespace velmo::test
