/*
 * Keeps a growing copy of a recording on a serial queue and writes it out as JSON. Each save cuts
 * the new tail off every list, advances the counts of what was sent, and queues the tails with the
 * remaining fields. The queue appends every delta in order, even when it then skips the write, so
 * a later checkpoint still contains everything. The deltas rely on that order and on none being
 * dropped.
 */
#include "capture/progress_checkpoints.h"

#include "model/json.h"
#include "platform/files/replace_file.h"

#include <atomic>
#include <chrono>

namespace velmo {
namespace {

// A write may take this share of the time between writes at most.
constexpr double kWriteShare = 0.2;
// Only writes of large records (about 25 minutes of recording) that take longer than this are
// spaced out; shorter takes get every checkpoint however busy the machine is.
constexpr auto kCheapWrite = std::chrono::milliseconds(50);
constexpr std::size_t kLargeRecord = 100'000;

// Returns the entries after the first `sent` and moves the mark to the end. With 120 sent and 150
// in the list, the last 30 are returned; a list that became shorter yields nothing.
template <class T> std::vector<T> tail(const std::vector<T>& list, std::size_t& sent) {
    std::size_t from = std::min(sent, list.size());
    sent = list.size();
    return std::vector<T>(list.begin() + std::ptrdiff_t(from), list.end());
}

template <class T> void append(std::vector<T>& to, std::vector<T>&& more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

} // namespace

// Shared by the saving side and the queued tasks. Only `queued` is touched from both sides once
// saving has begun, hence the atomic; the other fields belong to the queue.
struct ProgressCheckpoints::Built {
    Recording record;
    std::atomic<int> queued{0};
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> lastWrite;
    Clock::duration lastCost{};

    struct Delta {
        Recording head;
        std::vector<CursorSample> cursor;
        std::vector<Click> clicks;
        std::vector<KeyStroke> keystrokes;
        std::vector<Activity> activity;
    };

    // The lists are moved out first because assigning the new head replaces the whole record, and
    // are put back with the new entries added. Keystrokes are set from then on, even if empty.
    void apply(Delta&& d) {
        auto cursor = std::move(record.cursor);
        auto clicks = std::move(record.clicks);
        auto activity = std::move(record.activity);
        auto keystrokes = std::move(record.keystrokes).value_or(std::vector<KeyStroke>{});
        record = std::move(d.head);
        append(cursor, std::move(d.cursor));
        append(clicks, std::move(d.clicks));
        append(activity, std::move(d.activity));
        append(keystrokes, std::move(d.keystrokes));
        record.cursor = std::move(cursor);
        record.clicks = std::move(clicks);
        record.activity = std::move(activity);
        record.keystrokes = std::move(keystrokes);
    }

    bool due() const {
        std::size_t entries = record.cursor.size() + record.clicks.size() + record.activity.size() +
                              (record.keystrokes ? record.keystrokes->size() : 0);
        if (!lastWrite || entries < kLargeRecord || lastCost < kCheapWrite) return true;
        auto since = Clock::now() - *lastWrite;
        // Measured from the end of the last write: one that cost 100 ms holds the next back until
        // 500 ms have passed.
        return since * kWriteShare >= lastCost;
    }

    std::function<void(std::size_t)> written;

    void write(const FolderHandle& folder, const std::string& name) {
        auto began = Clock::now();
        try {
            const std::string text = json::encodeRecord(record);
            replaceFile(folder, name, text);
            if (written) written(text.size());
        } catch (const std::exception&) {
            // An unwritable folder loses the checkpoint, never the recording.
        }
        // Recorded after a failed write too, so slow failures are spaced out like slow writes.
        lastWrite = Clock::now();
        lastCost = *lastWrite - began;
    }
};

ProgressCheckpoints::ProgressCheckpoints(FolderHandle folder, std::string name,
                                         std::shared_ptr<SerialQueue> queue,
                                         std::function<void(std::size_t bytes)> written)
    : folder_(std::move(folder)), name_(std::move(name)), queue_(std::move(queue)),
      built_(std::make_shared<Built>()) {
    built_->written = std::move(written);
}

void ProgressCheckpoints::save(
    Recording head, const std::vector<CursorSample>& cursor, const std::vector<Click>& clicks,
    const std::vector<KeyStroke>& keystrokes,
    const std::function<std::vector<Activity>(std::size_t from)>& activitySince) {
    Built::Delta d;
    d.head = std::move(head);
    // The lists travel as tails, so full copies in the head would only burden the queue.
    d.head.cursor.clear();
    d.head.clicks.clear();
    d.head.activity.clear();
    d.head.keystrokes.reset();
    d.cursor = tail(cursor, cursorSent_);
    d.clicks = tail(clicks, clicksSent_);
    d.keystrokes = tail(keystrokes, keystrokesSent_);
    if (activitySince) {
        d.activity = activitySince(activitySent_);
        // Advances by what was actually returned, as the full activity list is not visible here.
        activitySent_ += d.activity.size();
    }
    // Counted before queuing, so a task that runs now sees that a newer one is waiting and leaves
    // the writing to it.
    ++built_->queued;
    // The task holds its own share of the built record and copies of the folder and name, so it
    // does not depend on this object still existing.
    queue_->async([built = built_, folder = folder_, name = name_, d = std::move(d)]() mutable {
        built->apply(std::move(d));
        // Only the newest of several waiting checkpoints is written.
        if (--built->queued == 0 && built->due()) built->write(folder, name);
    });
}

} // namespace velmo
