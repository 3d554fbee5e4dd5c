#pragma once

// The actions that work on whole takes of the library: open one in the editor, import an outside
// movie as a new take, rename, duplicate and move to the Trash. Each returns at once and finishes
// later on the main thread. After every change the take list is read again. Failures go to
// AppState::error as one sentence.
//
// Threads: main thread. The editor build, the import and every write of a take run elsewhere
// (another program of the user's may keep a take busy for seconds) and come back through the
// event loop; results for an actions object that is gone are dropped.

#include "model/project.h"
#include "platform/files/trash.h"
#include "ui/shell/app_state.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmo::ui {

class TakeActions {
public:
    // The editor of a take, or the reason it could not be built.
    using Opened = std::function<void(std::shared_ptr<OpenEditor>, std::exception_ptr)>;

    struct Services {
        // Builds the editor of a take and calls `done` on the main thread. Absent: opening fails
        // with a sentence saying so.
        std::function<void(Project::Ptr, Opened done)> buildEditor;
        // Asks for one movie file; `chosen` gets nothing on cancel.
        std::function<void(std::function<void(std::optional<std::filesystem::path>)> chosen)>
            chooseMovie;
        // Copies a movie into a new take of the library; runs off the main thread, throws
        // VelmoError. Absent: Sequence::importVideo.
        std::function<Project::Ptr(const std::filesystem::path& movie,
                                   const std::filesystem::path& library)>
            importMovie;
        // Moves a take folder to the Trash; runs off the main thread. Absent: moveToTrash.
        std::function<TrashResult(const std::filesystem::path&)> trash;
    };

    TakeActions(AppState& app, Services services);
    ~TakeActions();

    // Shows the take in the editor. The editor on screen saves first and stays when that fails.
    // Of two opens in quick succession the one asked for last is shown.
    void open(Project::Ptr take);
    // The chooser, then importVideo(path) with the chosen file.
    void importVideo();
    void importVideo(const std::filesystem::path& movie);
    // Stores the name without white space at either end; an empty name makes the take show its
    // date.
    void rename(const Project::Ptr& take, const std::string& name);
    void duplicate(const Project::Ptr& take);
    // Moves the take folder to the Trash, without asking, off the main thread; when the Trash
    // can't take it, the take stays and the user is told why.
    void remove(const Project::Ptr& take);

    AppState& app() const { return app_; }

    // A failure's sentence for people; an engine-internal text goes to the log under `context`.
    static std::string describe(std::exception_ptr error, const char* context);
    // Why the take named `take` couldn't be read whole, naming it and its document.
    static std::string unreadable(const std::string& take, std::exception_ptr error);

private:
    // Builds the editor of a whole take for the open request `generation`.
    void build(Project::Ptr take, std::uint64_t generation);

    AppState& app_;
    Services services_;
    std::uint64_t openGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo::ui
