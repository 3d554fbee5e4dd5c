// Delayed and immediate saving of the open take.

#include "editor/editor_model.h"
#include "editor/last_style.h"
#include "editor/take_saver.h"
#include "model/string_table.h"
#include "model/take_merge.h"
#include "platform/process/log.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
    if (!wait) return queueWrite(false);
    flushing_ = true;
    bool saved = queueWrite(true);
    // A write that found another program's save merged it in; the merge is written too (again,
    // a few times at most, while that program keeps saving).
    for (int tries = 0; rewrite_ && tries < 3; ++tries)
        saved = queueWrite(true);
    flushing_ = false;
    if (conflictNotice_) {
        saveError_ = std::exchange(conflictNotice_, std::nullopt);
        notify(Field::saveError);
        return false;
    }
    return saved && !rewrite_;
}

bool EditorModel::queueWrite(bool wait) {
    // Results of writes under way decide what is still pending.
    if (wait && saver_) saver_->drain();
    rewrite_ = false;
    firstUnsaved_.reset(); // what is pending now goes into this write
    double p = storedPlayhead(clock_.time(), recording_->duration);
    if (!editsPending_ && p == project_->playhead.value_or(0)) return true;
    if (!saver_)
        saver_ = std::make_unique<TakeSaver>(
            services_.loop, project_->folderHandle(), project_->diskStamp,
            [this](std::uint64_t seq, const TakeSaver::Outcome& outcome) {
                savedOne(seq, outcome);
            });
    project_->setEdit(edit_);
    project_->playhead = p;
    TakeSaver::Snapshot snapshot{recording_, edit_, project_->title, project_->metadata, p};
    std::uint64_t seq = ++lastSeq_;
    // Registered before the write: writeNow delivers its result before it returns.
    writes_.emplace_back(seq, Write{editVersion_, p, edit_, project_->title, project_->metadata});
    std::uint64_t queued =
        wait ? saver_->writeNow(std::move(snapshot)) : saver_->writeLater(std::move(snapshot));
    if (queued != seq) syslog::error("save", "Save sequence numbers disagree.");
    return !wait || !saveError_;
}

void EditorModel::savedOne(std::uint64_t seq, const TakeSaver::Outcome& outcome) {
    auto it =
        std::find_if(writes_.begin(), writes_.end(), [&](const auto& w) { return w.first == seq; });
    if (it == writes_.end()) return;
    Write write = std::move(it->second);
    writes_.erase(writes_.begin(), it + 1);
    bool latest = seq == lastSeq_;
    if (outcome.changedOnDisk) {
        // Every write queued after it was refused too; the last one acts for them all.
        if (latest) takeDiskChanges();
        return;
    }
    if (outcome.error) {
        // A newer write still under way will tell; the last one decides.
        if (!latest) return;
        project_->playhead = diskPlayhead_;
        saveError_ = *outcome.error;
        notify(Field::saveError);
        return;
    }
    diskPlayhead_ = write.playhead;
    project_->diskStamp = outcome.stamp;
    disk_.edit = write.edit;
    disk_.title = write.title;
    disk_.metadata = write.metadata;
    if (write.version == editVersion_) editsPending_ = false;
    if (latest && saveError_) {
        saveError_.reset();
        notify(Field::saveError);
    }
    // Only what the user changed becomes the look of new recordings: what the take started with
    // (an import's look without camera or frame) stays with it.
    if (!(styleSaved_ == write.edit.style)) {
        const Style before = std::exchange(styleSaved_, write.edit.style);
        services_.host.storeLastStyle(
            carriedStyle(services_.host.lastStyle(), before, write.edit.style));
    }
}

// Another program saved the take since this editor last read or wrote it. Nothing is written
// over that save: its changes join the live edit (one undo step), and a part that both changed
// takes its version, which the user is told about, with their own one undo away.
void EditorModel::takeDiskChanges() {
    Project::Ptr theirs;
    try {
        // Through the folder the editor works in: the name may meanwhile lead elsewhere.
        theirs = Project::load(project_->folderHandle());
    } catch (const std::exception& e) {
        // Gone or unreadable: there is nothing there to keep, and ours is written in its place.
        syslog::info("save",
                     std::string("The take's document changed and can't be read: ") + e.what());
    }
    if (theirs) {
        ProjectFile ours;
        ours.edit = edit_;
        ours.title = project_->title;
        ours.metadata = project_->metadata;
        TakeMerge merged = mergeTake(disk_, ours, theirs->file());
        disk_.edit = theirs->edit();
        disk_.title = theirs->title;
        disk_.metadata = theirs->metadata;
        project_->title = std::move(merged.title);
        project_->metadata = std::move(merged.metadata);
        project_->diskStamp = theirs->diskStamp;
        saver_->expect(theirs->diskStamp);
        if (!(merged.edit == edit_)) {
            edit_ = std::move(merged.edit);
            apply();
            if (history_.record(edit_)) ++editVersion_;
            notify(Field::edit);
        }
        if (merged.conflicted)
            conflictNotice_ =
                localized("Another program saved this take while you were editing it. Where you "
                          "both changed the same thing, its version is shown now; Undo brings "
                          "back yours.");
    } else {
        project_->diskStamp.reset();
        saver_->expect(std::nullopt);
    }
    editsPending_ = true;
    rewrite_ = true;
    if (flushing_) return; // the flush writes the merge and tells
    if (!conflictNotice_) {
        queueWrite(false);
        return;
    }
    saveError_ = std::exchange(conflictNotice_, std::nullopt);
    notify(Field::saveError);
    // Written after the usual delay: the notice is read before that write clears it.
    save();
}

} // namespace velmo
