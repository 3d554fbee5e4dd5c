// Delayed and immediate saving of the open take.

#include "editor/editor_model.h"
#include "editor/take_saver.h"
#include "platform/log.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

constexpr double kSaveDelay = 0.4;
// However fast edits follow one another, the first of them is written within this long, so a
// crash loses at most about a second of work.
constexpr double kLongestSaveDelay = 0.6;

// The playhead as stored: within the recording, down to a multiple of 1/30 s.
double storedPlayhead(double time, double duration) {
    if (!std::isfinite(time)) time = 0;
    if (!std::isfinite(duration) || duration < 0) duration = 0;
    time = std::clamp(time, 0.0, duration);
    return std::floor(time * 30) / 30;
}

} // namespace

void EditorModel::save() {
    editsPending_ = true;
    const double now = toSeconds(services_.clock.now());
    if (!firstUnsaved_) firstUnsaved_ = now;
    const double delay = std::clamp(*firstUnsaved_ + kLongestSaveDelay - now, 0.0, kSaveDelay);
    saveTask_ = after(delay, [](EditorModel& m) {
        retire(m.services_.loop, m.saveTask_);
        m.startWrite(false);
    });
}

bool EditorModel::flushEdits() {
    saveTask_.reset();
    // A live change that no gesture end recorded yet (text typed without Return, a slider still
    // held) is recorded and written too, so it is not lost when the editor closes.
    if (history_.record(edit_)) {
        ++editVersion_;
        editsPending_ = true;
        notify(Field::edit);
    }
    return startWrite(true);
}

// Writes the live edit and playhead unless the document on disk already holds them. With `wait`
// the write (and every earlier one) is finished and its result known on return.
bool EditorModel::startWrite(bool wait) {
    // Results of writes under way decide what is still pending.
    if (wait && saver_) saver_->drain();
    firstUnsaved_.reset(); // what is pending now goes into this write
    double p = storedPlayhead(clock_.time(), recording_->duration);
    if (!editsPending_ && p == project_->playhead.value_or(0)) return true;
    if (!saver_)
        saver_ = std::make_unique<TakeSaver>(
            services_.loop, project_->folder(),
            [this](std::uint64_t seq, const std::optional<std::string>& error) {
                savedOne(seq, error);
            });
    project_->setEdit(edit_);
    project_->playhead = p;
    TakeSaver::Snapshot snapshot{recording_, edit_, project_->title, project_->metadata, p};
    std::uint64_t seq = ++lastSeq_;
    // Registered before the write: writeNow delivers its result before it returns.
    writes_.emplace_back(seq, Write{editVersion_, p, edit_.style});
    std::uint64_t queued =
        wait ? saver_->writeNow(std::move(snapshot)) : saver_->writeLater(std::move(snapshot));
    if (queued != seq) syslog::error("save", "Save sequence numbers disagree.");
    return !wait || !saveError_;
}

void EditorModel::savedOne(std::uint64_t seq, const std::optional<std::string>& error) {
    auto it =
        std::find_if(writes_.begin(), writes_.end(), [&](const auto& w) { return w.first == seq; });
    if (it == writes_.end()) return;
    Write write = std::move(it->second);
    writes_.erase(writes_.begin(), it + 1);
    bool latest = seq == lastSeq_;
    if (error) {
        // A newer write still under way will tell; the last one decides.
        if (!latest) return;
        project_->playhead = diskPlayhead_;
        saveError_ = *error;
        notify(Field::saveError);
        return;
    }
    diskPlayhead_ = write.playhead;
    if (write.version == editVersion_) editsPending_ = false;
    if (latest && saveError_) {
        saveError_.reset();
        notify(Field::saveError);
    }
    if (!lastStyleStored_ || !(*lastStyleStored_ == write.style)) {
        lastStyleStored_ = write.style;
        services_.host.storeLastStyle(write.style);
    }
}

} // namespace velmo
