/*
 * Checks that progress.json decodes to the complete take after a series of saves of a growing
 * recording. Writing happens on a serial queue, so the test drains it before reading the file
 * back.
 */
#include "capture/progress_checkpoints.h"
#include "model/json.h"
#include "support/temp_dir.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace velmo {
namespace {

// Each entry depends only on its index, so a longer take starts with exactly the entries of a
// shorter one, as a recording that grows does.
Recording grown(int cursor, int clicks, int keys, int activity, double duration) {
    Recording r;
    r.duration = duration;
    r.pixelSize = {320, 200};
    r.pointSize = Size{160, 100};
    r.cursorRendered = true;
    r.cursorShapes = std::vector<CursorShape>{{"cursors/0.png", 1, 1, 16, 16}};
    r.audioTracks = std::vector<std::string>{"system"};
    // Present even with no keys, since the save below dereferences it.
    r.keystrokes.emplace();
    for (int i = 0; i < cursor; ++i)
        r.cursor.push_back(
            {i / 60.0, 0.5, 0.25, i % 7 == 0 ? std::optional<int>(0) : std::nullopt});
    for (int i = 0; i < clicks; ++i)
        r.clicks.push_back({i * 0.5, 0.1, 0.9});
    for (int i = 0; i < keys; ++i)
        r.keystrokes->push_back({i * 0.7, "⌘" + std::to_string(i)});
    for (int i = 0; i < activity; ++i)
        r.activity.push_back({i * 0.1, 0, 0, 1, 0.5, 0.25});
    return r;
}

// Each save hands over only the new entries; the file always holds the whole take, also when
// saves pile up behind a slow queue (only the newest is written then).
TEST(ProgressCheckpoints, FileHoldsTheWholeTakeSavedInPieces) {
    test::TempDir dir;
    auto queue = std::make_shared<SerialQueue>("test.progress");
    ProgressCheckpoints checkpoints(FolderHandle::open(dir.path()), "progress.json", queue);
    auto save = [&](const Recording& r) {
        // Activity is handed over by a callback that copies the entries from index `from` on.
        checkpoints.save(r, r.cursor, r.clicks, *r.keystrokes, [&](std::size_t from) {
            return std::vector<Activity>(r.activity.begin() + std::ptrdiff_t(from),
                                         r.activity.end());
        });
    };
    auto stored = [&] { return json::decode<Recording>(readFile(dir / "progress.json")); };

    save(grown(300, 1, 0, 20, 5));
    queue->drain();
    EXPECT_EQ(stored(), grown(300, 1, 0, 20, 5));

    // The queue is held while three more saves arrive.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Occupies the queue until `release` is set, so the writes of the next saves have to wait
    // behind it.
    queue->async([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    save(grown(600, 1, 2, 40, 10));
    // The lists grow unevenly here: keystrokes stay at 2 and activity gains a single entry.
    save(grown(900, 3, 2, 41, 15));
    auto last = grown(1200, 4, 5, 60, 20);
    // Single values change too, so appending list entries alone would not match.
    last.hasCamera = true;
    last.cameraOffset = 0.25;
    save(last);
    {
        // The lock ends before the notify, and without the release drain() would never return.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    queue->drain();
    EXPECT_EQ(stored(), last);
}

} // namespace
} // namespace velmo
