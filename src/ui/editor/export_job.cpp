#include "ui/editor/export_job.h"

#include "model/cancelled.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "model/whole_file.h"
#include "platform/files/file_destination.h"
#include "platform/files/scratch_folder.h"
#include "render/composition/export_destination.h"
#include "render/composition/exporter.h"
#include "tools/production_tools.h"
#include "ui/library/take_actions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmo::ui {

namespace {

namespace fs = std::filesystem;

// Progress reaches the main thread at most this often.
constexpr auto kProgressGap = std::chrono::milliseconds(34);

void onMainThread(std::function<void()> work) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace

struct ExportJob::State {
    Flag cancelled;
    // Main thread only: cleared when the job object goes, so late posts do nothing.
    bool attached = true;
    Progress progress;
    Finished finished;

    // Progress coalescing: the worker stores the newest fraction and posts only when no post is
    // on its way; the main thread hands it on at most once per kProgressGap, so a burst of
    // reports becomes one delivery and the last report is never lost.
    std::atomic<double> latest{0};
    std::atomic<bool> posted{false};
    QElapsedTimer lastDelivery; // main thread only

    void report(const std::shared_ptr<State>& self, double fraction) {
        latest.store(fraction);
        if (posted.exchange(true)) return;
        onMainThread([self] { self->deliverSoon(self); });
    }
    void deliverSoon(const std::shared_ptr<State>& self) {
        const qint64 wait =
            lastDelivery.isValid() ? kProgressGap.count() - lastDelivery.elapsed() : 0;
        if (wait <= 0) return deliver();
        QTimer::singleShot(std::chrono::milliseconds(wait), QCoreApplication::instance(),
                           [self] { self->deliver(); });
    }
    void deliver() {
        posted.store(false); // before reading: a newer report posts again
        lastDelivery.start();
        if (attached && progress) progress(latest.load());
    }

    std::mutex lock; // guards done
    std::condition_variable ended;
    bool done = false;
};

ExportEngine ExportEngine::standard() {
    ExportEngine engine;
    engine.movie = [](const ExportOrder& order, const fs::path& to, double shortSide,
                      std::int32_t fps, const Progress& progress, const Flag& cancelled) {
        Exporter::exportMovie(order.folder, order.recording, order.edit, order.scene,
                              {.to = to,
                               .shortSide = shortSide,
                               .fps = fps,
                               .codec = order.setting.codec,
                               .alpha = order.alpha,
                               .placement = Exporter::Placement::replace,
                               // A GIF's movie is an intermediate in the private scratch folder.
                               .scratch = to != order.destination,
                               .progress = progress,
                               .cancelled = &cancelled});
    };
    engine.gif = [](const fs::path& from, const fs::path& to, std::int32_t fps, double maxSize,
                    const Progress& progress, const Flag& cancelled) {
        ProductionTools::gif(from, to, fps, maxSize, progress, &cancelled);
    };
    return engine;
}

void ExportJob::run(const ExportOrder& order, const ExportEngine& engine,
                    const ExportEngine::Progress& progress, const Flag& cancelled) {
    // Every file the export writes is checked before any work.
    if (order.gif)
        checkExportDestination(order.destination, order.folder.path(), order.edit,
                               ExportFileKind::gif);
    fs::path srt = order.destination;
    srt.replace_extension(".srt");
    if (order.subtitles)
        checkFileDestination(
            srt, FileDestination::ofTake("subtitles", "Demo.srt", order.folder.path(), order.edit));
    if (!order.gif) {
        engine.movie(order, order.destination, order.setting.shortSide, order.setting.fps, progress,
                     cancelled);
        // Once the movie is in place a late cancel no longer matters: finish with its subtitles.
        if (order.subtitles) writeFileAtomically(srt, *order.subtitles);
        return;
    }
    // The intermediate holds the user's picture: never where other users can read it.
    const fs::path temporary =
        order.temporaryFolder.empty() ? scratch::folder().path() : order.temporaryFolder;
    const fs::path movie = temporary / ("velmo-gif-" + Uuid::random().string() + ".mp4");
    // The intermediate movie goes whatever happens; a failure to remove it is not the user's.
    struct Remove {
        const fs::path& file;
        ~Remove() {
            std::error_code ec;
            fs::remove(file, ec);
        }
    } remove{movie};
    engine.movie(
        order, movie, order.gifSize, order.gifFPS, [&](double f) { progress(f * 0.8); }, cancelled);
    engine.gif(
        movie, order.destination, order.gifFPS, order.gifSize,
        [&](double f) { progress(0.8 + 0.19 * f); }, cancelled);
}

ExportJob::ExportJob(ExportOrder order, ExportEngine engine, Progress progress, Finished finished)
    : order_(std::move(order)), state_(std::make_shared<State>()) {
    state_->progress = std::move(progress);
    state_->finished = std::move(finished);
    // The worker holds the state and copies of the order and engine: it may outlive this object
    // by the time its cleanup takes.
    std::thread([state = state_, order = order_, engine = std::move(engine)] {
        Outcome outcome;
        try {
            run(
                order, engine, [&state](double f) { state->report(state, f); }, state->cancelled);
        } catch (const Cancelled&) {
            outcome.kind = Outcome::Kind::cancelled;
        } catch (...) {
            outcome.kind = state->cancelled.on() ? Outcome::Kind::cancelled : Outcome::Kind::failed;
            outcome.message = TakeActions::describe(std::current_exception(), "export");
        }
        {
            std::lock_guard lock(state->lock);
            state->done = true;
        }
        state->ended.notify_all();
        onMainThread([state, outcome] {
            if (!state->attached) return;
            state->attached = false;
            if (state->finished) state->finished(outcome);
        });
    }).detach();
}

ExportJob::~ExportJob() {
    state_->attached = false;
    cancelAndWait(kQuitWait);
}

void ExportJob::cancel() {
    state_->cancelled.set();
}

bool ExportJob::cancelAndWait(std::chrono::milliseconds limit) {
    cancel();
    std::unique_lock lock(state_->lock);
    return state_->ended.wait_for(lock, limit, [&] { return state_->done; });
}

bool ExportJob::ended() const {
    std::lock_guard lock(state_->lock);
    return state_->done;
}

} // namespace velmo::ui
