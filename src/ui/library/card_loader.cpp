/*
 * Loads each take's folder size and still picture on a low-priority thread pool and keeps the
 * results by folder. want queues one job per take, the job posts its findings back to the loader's
 * thread, and land stores them and calls onLoaded. The maps are touched only on that thread, and a
 * generation number lets clear disown jobs that are still running.
 */
#include "ui/library/card_loader.h"

#include "app/take_media.h"
#include "ui/kit/pool_handoff.h"

#include <QMetaObject>
#include <QThread>

namespace velmo::ui {

CardLoader::CardLoader(int maxSize, Still still, FolderSize size, int threads, QObject* parent)
    : QObject(parent), maxSize_(maxSize), still_(std::move(still)), size_(std::move(size)) {
    if (!still_) still_ = takeStill;
    if (!size_) size_ = Project::size;
    pool_.setMaxThreadCount(threads);
    pool_.setThreadPriority(QThread::LowPriority);
}

// Running jobs use this object and its functions, so waiting jobs are dropped and the rest are
// waited for.
CardLoader::~CardLoader() {
    pool_.clear();
    pool_.waitForDone();
}

std::optional<QImage> CardLoader::takeStill(const Project& take, int maxSize) {
    auto frame = takeThumbnail(take, maxSize);
    if (!frame || frame->width() <= 0) return std::nullopt;
    QImage wrapped(frame->data(), frame->width(), frame->height(), frame->stride(),
                   QImage::Format_ARGB32_Premultiplied);
    // The wrapper only points at the frame's pixels, which go when this function returns, hence
    // the deep copy.
    return wrapped.copy();
}

void CardLoader::want(const Project::Ptr& take) {
    const auto& folder = take->folder();
    if (results_.count(folder) || queued_.count(folder)) return;
    // An empty entry marks the take as asked for: loaded then returns a result that is not done
    // yet, and a repeated want stops above.
    results_[folder];
    // The take is shared with the worker; a Project is only read there.
    auto* job = QRunnable::create([this, take, generation = generation_] {
        takingOver();
        auto bytes = size_(take->folder());
        // Posted ahead of the still, so the size can be shown while the picture is being made.
        QMetaObject::invokeMethod(
            this,
            [this, generation, folder = take->folder(), bytes] {
                land(generation, folder, bytes, std::nullopt, false);
            },
            Qt::QueuedConnection);
        auto still = still_(*take, maxSize_);
        QMetaObject::invokeMethod(
            this,
            [this, generation, folder = take->folder(), still = std::move(still)]() mutable {
                land(generation, folder, std::nullopt, std::move(still), true);
            },
            Qt::QueuedConnection);
    });
    queued_[folder] = job;
    handingOver();
    pool_.start(job);
}

void CardLoader::keepOnly(const std::set<std::filesystem::path>& keep) {
    for (auto it = queued_.begin(); it != queued_.end();) {
        // tryTake succeeds only for a job still waiting; one that has started keeps its entry and
        // lands as usual.
        if (keep.count(it->first) || !pool_.tryTake(it->second)) {
            ++it;
            continue;
        }
        // Never started: forget it, so the take loads again when it comes back.
        delete it->second;
        results_.erase(it->first);
        it = queued_.erase(it);
    }
}

void CardLoader::clear() {
    // A job started under generation 0 lands with 0 after this makes it 1, and land ignores it,
    // even if the same folder was wanted again.
    ++generation_;
    for (auto& [folder, job] : queued_)
        if (pool_.tryTake(job)) delete job;
    queued_.clear();
    results_.clear();
}

const CardLoader::Loaded* CardLoader::loaded(const std::filesystem::path& folder) const {
    auto it = results_.find(folder);
    return it == results_.end() ? nullptr : &it->second;
}

void CardLoader::land(std::uint64_t generation, const std::filesystem::path& folder,
                      std::optional<std::int64_t> size, std::optional<QImage> still, bool done) {
    if (generation != generation_) return;
    auto& r = results_[folder];
    if (size) r.size = size;
    if (done) {
        r.still = std::move(still);
        r.done = true;
        queued_.erase(folder);
    }
    // Called last, so the callback finds the new values through loaded; a completed job triggers
    // it twice, for the size and for the still.
    if (onLoaded) onLoaded(folder);
}

} // namespace velmo::ui
