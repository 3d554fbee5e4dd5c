/*
 * Carries each snapshot to a serial queue, writes it there and passes the outcome back through a
 * locked list that deliver empties on the main thread. The expected file stamp is handed from
 * write to write on the queue, so each successful write sets what the next one may replace. A
 * result reaches the callback from the posted task or from drain, whichever runs first.
 */
#include "editor/take_saver.h"

#include "model/project_write.h"
#include "platform/process/log.h"

#include <exception>
#include <fmt/format.h>
#include <utility>

namespace velmo {

TakeSaver::TakeSaver(MainLoop& loop, FolderHandle folder, std::optional<FileStamp> expected,
                     Finished finished)
    : loop_(loop), folder_(std::move(folder)), finished_(std::move(finished)),
      expected_(std::move(expected)) {}

// Queued tasks use this object's members, so they must end before any member is destroyed.
TakeSaver::~TakeSaver() {
    queue_.drain();
}

std::uint64_t TakeSaver::enqueue(Snapshot snapshot) {
    std::uint64_t seq = next_++;
    std::weak_ptr<Shared> weak = shared_;
    // A loop on a fake clock waits for the result instead of jumping its time past the write.
    auto hold = loop_.expectPost();
    // The closure's captures are const; holding the snapshot through a pointer still lets the
    // write move the edit and texts out of it.
    queue_.async([this, seq, weak, hold, folder = folder_,
                  snap = std::make_shared<Snapshot>(std::move(snapshot))] {
        Outcome outcome;
        try {
            Project::File file;
            if (snap->recording) file.recording = *snap->recording;
            file.edit = std::move(snap->edit);
            file.title = std::move(snap->title);
            file.metadata = std::move(snap->metadata);
            file.playhead = snap->playhead;
            outcome.stamp = writeProjectFile(folder, file, expected_);
            // A throw skips this line, so a refused or failed write leaves the earlier expectation
            // for the next one.
            expected_ = outcome.stamp;
        } catch (const TakeChanged& e) {
            outcome.error = e.what();
            outcome.changedOnDisk = true;
        } catch (const std::exception& e) {
            outcome.error = e.what();
            syslog::error("save",
                          fmt::format("Saving {} failed: {}", folder.path().string(), e.what()));
        }
        auto shared = weak.lock();
        if (!shared) return;
        {
            std::lock_guard guard(shared->mutex);
            shared->done.emplace_back(seq, std::move(outcome));
        }
        // The saver outlives every write it queued (its destructor drains the queue), and a
        // delivery posted after it is gone finds `weak` expired.
        loop_.post([this, weak] {
            if (weak.lock()) deliver();
        });
    });
    return seq;
}

std::uint64_t TakeSaver::writeLater(Snapshot snapshot) {
    return enqueue(std::move(snapshot));
}

std::uint64_t TakeSaver::writeNow(Snapshot snapshot) {
    std::uint64_t seq = enqueue(std::move(snapshot));
    // The callback for this write has run before the caller receives its sequence number.
    drain();
    return seq;
}

void TakeSaver::expect(std::optional<FileStamp> stamp) {
    // Going through the queue leaves writes already queued with the old expectation and keeps
    // expected_ on one thread.
    queue_.async([this, stamp] { expected_ = stamp; });
}

void TakeSaver::drain() {
    queue_.drain();
    deliver();
}

void TakeSaver::deliver() {
    for (;;) {
        std::pair<std::uint64_t, Outcome> one;
        {
            std::lock_guard guard(shared_->mutex);
            if (shared_->done.empty()) return;
            one = std::move(shared_->done.front());
            shared_->done.pop_front();
        }
        // Called with the mutex released, so the callback may queue or drain again without
        // deadlock.
        finished_(one.first, one.second);
    }
}

} // namespace velmo
