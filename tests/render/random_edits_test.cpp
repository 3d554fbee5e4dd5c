// Random edits, of the kinds damaged, old or hand-edited takes hold, must always export: no crash,
// no failure, and a movie as long as the time map says.

#include "model/json.h"
#include "model/time_map.h"
#include "platform/media/video_reader.h"
#include "render/composition/composition_builder.h"
#include "render/composition/exporter.h"
#include "support/export_take.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <random>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Returns early when an application already exists, since Qt allows one per process. The last
// argument 0 to setenv keeps a platform the caller has already chosen. argc and argv are static
// because QGuiApplication holds on to them for as long as it lives.
void guiApplication() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "random_edits_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// Times that overlap, touch, are tiny or huge, or lie outside the recording (2 s).
class Times {
public:
    // The seed fixes the sequence of draws, so a seed named in a failure gives the same times and
    // choices again. The ids from Uuid::random() do not come from this generator.
    explicit Times(std::uint32_t seed) : random_(seed) {}
    double at() {
        switch (pick(6)) {
        case 0:
            return 0;
        case 1:
            return 2; // the end of the recording
        case 2:
            return 2 + uniform(0, 50); // past it
        case 3:
            return -uniform(0, 3); // before it
        case 4:
            // Rounding to tenths leaves just 21 possible values, so equal times turn up often:
            // 1.234 becomes 12.34, then 12, then 1.2.
            return std::round(uniform(0, 2) * 10) / 10; // likely to touch another
        default:
            return uniform(0, 2);
        }
    }
    // A start and an end; sometimes tiny, empty or reversed.
    std::pair<double, double> span() {
        const double a = at();
        switch (pick(5)) {
        case 0:
            // Far shorter than one exported frame, which lasts 0.1 s at 10 fps.
            return {a, a + 1e-4};
        case 1:
            return {a, a};
        case 2:
            return {a, a - uniform(0, 1)};
        case 3:
            // Starts anywhere at() allows but ends far beyond any recording used here.
            return {a, a + 1e6};
        default:
            return {a, a + uniform(0, 1.5)};
        }
    }
    // One call in four gives at most 0.02 s, less than a frame of the export. Never negative,
    // unlike the times from at().
    double length() { return pick(4) == 0 ? uniform(0, 0.02) : uniform(0, 0.8); }
    // The distribution includes both bounds, hence n - 1: pick(3) gives 0, 1 or 2. n must be at
    // least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    double uniform(double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(random_);
    }

private:
    std::mt19937 random_;
};

// Every draw advances the one generator in r, so adding, dropping or reordering draws here changes
// the edits that all seeds stand for.
Edit randomEdit(Times& r) {
    Edit e;
    // pick runs once, in the initialiser, so this makes 0 to 3 cuts. They are neither sorted nor
    // kept apart.
    for (int i = r.pick(4); i > 0; --i) {
        const auto [a, b] = r.span();
        e.cuts.push_back(Cut{Uuid::random(), a, b});
    }
    for (int i = r.pick(3); i > 0; --i) {
        const auto [a, b] = r.span();
        const double rates[] = {0.05, 0.25, 0.5, 2, 4, 16, 1e6};
        // pick(7) must match the number of rates above; a larger argument would read past the
        // array.
        e.speeds.push_back(Speed{Uuid::random(), a, b, rates[r.pick(7)], r.pick(2) == 0});
    }
    for (int i = r.pick(3); i > 0; --i)
        e.freezes.push_back(Freeze{Uuid::random(), r.at(), r.length()});
    for (int i = r.pick(3); i > 0; --i) {
        Zoom z;
        std::tie(z.start, z.end) = r.span();
        z.scale = r.pick(2) ? 2.5 : 1e3;
        e.zooms.push_back(z);
    }
    for (int i = r.pick(3); i > 0; --i) {
        Mask m;
        std::tie(m.start, m.end) = r.span();
        // The first pair may be negative and the second close to zero or to 2, so masks can be
        // tiny or spill over the edges.
        m.rect = Rect{{r.uniform(-0.5, 1), r.uniform(-0.5, 1)}, {r.uniform(0, 2), r.uniform(0, 2)}};
        m.kind = r.pick(2) ? MaskKind::pixelate : MaskKind::blur;
        e.masks.push_back(m);
    }
    // The length is drawn only when the card is made, so this choice also shifts the draws after
    // it.
    if (r.pick(2)) e.intro = Card{"Intro", "", r.length()};
    if (r.pick(2)) e.style.outro = Card{"End", "", r.length()};
    e.style.smoothCuts = r.pick(2) == 0;
    e.style.cutStyle = r.pick(2) ? CutStyle::crossfade : CutStyle::dip;
    return e;
}

TEST(RandomEdits, EveryEditExportsAsLongAsItsTimeMap) {
    if (!test::haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    guiApplication();
    test::TempDir dir;
    const test::ExportTake take = test::makeExportTake(dir / "take");
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        Times r(seed);
        const Edit edit = randomEdit(r);
        // A copy for each seed, so the longer duration set below does not carry over to the next
        // one.
        Recording recording = take.recording;
        // Older takes may claim more than the movie holds.
        if (seed % 4 == 0) recording.duration = 3.5;
        RenderScene scene = take.scene();
        scene.edit = edit;
        scene.recording = recording;
        const fs::path out = dir / ("edit " + std::to_string(seed) + ".mp4");

        // The movie holds 2 s, so a recording that claims 3.5 is still expected to give only 2 s
        // before the edits and cards are counted.
        const TimeMap map(std::min(recording.duration, 2.0), edit.cuts, edit.speeds, edit.freezes,
                          edit.intro ? edit.intro->duration : 0.0,
                          edit.style.outro ? edit.style.outro->duration : 0.0);
        const double expected = map.length();
        const auto exportIt = [&] {
            return Exporter::exportMovie(FolderHandle::open(take.folder), recording, edit, scene,
                                         {.to = out, .shortSide = 90, .fps = 10});
        };
        // Written as a negation so that a NaN length lands here too.
        if (!(expected > 0)) {
            // Nothing at all to show: the one refusal allowed.
            try {
                exportIt();
                ADD_FAILURE() << "seed " << seed << " exported an empty video";
            } catch (const VelmoError& e) {
                EXPECT_STREQ(e.what(), "The export range is empty.") << "seed " << seed;
            }
            continue;
        }
        try {
            exportIt();
        } catch (const std::exception& e) {
            // Prints the whole edit, then goes on to the next seed, so one run reports every seed
            // that fails.
            ADD_FAILURE() << "seed " << seed << ": " << e.what() << "\n"
                          << json::encodeRecord(edit) << " duration " << recording.duration;
            continue;
        }
        VideoReader reader(out);
        // One frame at 10 fps is 0.1 s, the most the movie may differ by; 1e-6 absorbs
        // floating-point rounding.
        EXPECT_NEAR(reader.duration(), expected, 0.1 + 1e-6)
            << "seed " << seed << ": " << json::encodeRecord(edit);
        fs::remove(out);
    }
}

} // namespace
} // namespace velmo
