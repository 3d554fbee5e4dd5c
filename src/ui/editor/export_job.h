#pragma once

// One export of the open take, fixed when it starts: the movie rendered by the exporter from
// the editor's edit (the take itself is not written), turned into a looping GIF in GIF mode,
// and the subtitles written beside the movie. The work runs on a worker thread of its own and
// reports to the main thread: progress at most 30 times a second, then exactly one outcome.
// Cancelling stops the media work at its next check; the exporter and the GIF maker remove
// their hidden files and the job its temporary movie, so nothing is left behind.
//
// Threads: the object lives on the main thread; its callbacks run there, never after it is
// gone. The worker shares only the State below (atomics and a mutex-guarded end flag).

#include "model/edit.h"
#include "model/flag.h"
#include "model/recording.h"
#include "render/scene/render_scene.h"
#include "ui/editor/export_settings.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmo::ui {

// What an export writes, fixed at its start.
struct ExportOrder {
    std::filesystem::path destination;
    FolderHandle folder; // the take's folder, as it was opened
    Recording recording;
    Edit edit;         // the editor's edit, handed to the exporter
    RenderScene scene; // drawn for every frame
    ExportSetting setting;
    bool alpha = false;
    bool gif = false;
    double gifSize = 720;
    std::int32_t gifFPS = 15;
    std::optional<std::string> subtitles; // SubRip text written beside the movie
    // GIF mode's intermediate movie; empty: the user's private scratch folder.
    std::filesystem::path temporaryFolder;
};

// The media work of an export; tests replace it.
struct ExportEngine {
    using Progress = std::function<void(double)>;
    // Renders the order's finished video to `to`. Throws VelmoError, or Cancelled.
    std::function<void(const ExportOrder&, const std::filesystem::path& to, double shortSide,
                       std::int32_t fps, const Progress&, const Flag& cancelled)>
        movie;
    // Makes a looping GIF of the movie `from`. Throws VelmoError, or Cancelled.
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::int32_t fps, double maxSize, const Progress&, const Flag& cancelled)>
        gif;
    // The exporter and ProductionTools::gif.
    static ExportEngine standard();
};

class ExportJob {
public:
    struct Outcome {
        enum class Kind { done, failed, cancelled };
        Kind kind = Kind::done;
        std::string message; // failed: the sentence to show
    };
    using Progress = std::function<void(double)>;
    using Finished = std::function<void(const Outcome&)>;

    // Starts at once. `progress` gets fractions 0…1 (GIF mode: the movie to 0.8, the GIF from
    // 0.8 to 0.99); `finished` runs once at the end. Both on the main thread.
    ExportJob(ExportOrder order, ExportEngine engine, Progress progress, Finished finished);
    // Cancels and waits a little for the worker to clean up; callbacks never run afterwards.
    ~ExportJob();
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    const ExportOrder& order() const { return order_; }
    void cancel();
    // Cancels, then waits up to `limit` for the worker to end (its files are gone then). True
    // when it ended in time.
    bool cancelAndWait(std::chrono::milliseconds limit);
    // Whether the worker has ended (its outcome may still be on its way to the main thread).
    bool ended() const;

    // The work itself, on the calling thread: throws what the engine throws.
    static void run(const ExportOrder& order, const ExportEngine& engine,
                    const ExportEngine::Progress& progress, const Flag& cancelled);
    // How long quitting waits for a cancelled export to remove its files.
    static constexpr std::chrono::milliseconds kQuitWait{5000};

private:
    struct State;
    ExportOrder order_;
    std::shared_ptr<State> state_;
};

} // namespace velmo::ui
