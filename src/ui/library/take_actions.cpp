/*
 * Carries out the library's actions on whole takes, handing slow work to a worker and finishing on
 * the main thread. A worker touches copies captured by its lambda instead of the actions object,
 * and its exceptions come back as values, which the main-thread half turns into a sentence for
 * AppState. Opening may pass through two slow stages, reading the tracks and building the editor;
 * a shared counter ties both to the request that started them. Import ends by calling the same
 * open path, while rename, duplicate and remove end by reloading the list, even after a failure.
 */
#include "ui/library/take_actions.h"

#include "model/unicode_text.h"
#include "model/velmo_error.h"
#include "platform/process/log.h"
#include "render/composition/sequence.h"
#include "ui/kit/off_main_thread.h"

#include <variant>

namespace velmo::ui {

namespace {

// What `work` threw, or nothing.
template <class Work> std::exception_ptr failureOf(const Work& work) {
    // Catching here turns the exception into an ordinary return value that can be handed to the
    // main thread; null means success.
    try {
        work();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

// Rethrowing is how the exception's type is found, so `error` must not be null. A VelmoError's
// text is shown as it stands, while another std::exception goes to the log and the user gets the
// general sentence.
std::string TakeActions::describe(std::exception_ptr error, const char* context) {
    try {
        std::rethrow_exception(error);
    } catch (const VelmoError& e) {
        return e.what();
    } catch (const std::exception& e) {
        syslog::error("library", std::string(context) + ": " + e.what());
    }
    return localized("Something unexpected went wrong.");
}

// Decode and file errors get a reason worked out by Project; anything else is passed on to
// describe, still as the exception in flight.
std::string TakeActions::unreadable(const std::string& take, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DecodeError& e) {
        return localized("Couldn't open the take “%1”: %2.", {take, Project::unreadableReason(e)});
    } catch (const FileError& e) {
        return localized("Couldn't open the take “%1”: %2.", {take, Project::unreadableReason(e)});
    } catch (...) {
        return localized("Couldn't open this take: %1",
                         {describe(std::current_exception(), "open")});
    }
}

TakeActions::TakeActions(AppState& app, Services services)
    : app_(app), services_(std::move(services)) {
    // Import and trash get defaults here, so their callers below use them unchecked. The editor
    // builder and the movie chooser may stay empty and are tested where they are used.
    if (!services_.importMovie)
        services_.importMovie = [](const std::filesystem::path& movie,
                                   const std::filesystem::path& library) {
            return Sequence::importVideo(movie, library);
        };
    if (!services_.trash)
        services_.trash = [](const std::filesystem::path& folder) { return moveToTrash(folder); };
}

TakeActions::~TakeActions() {
    // Expires the weak pointers held by the editor and chooser callbacks before the members they
    // would use are destroyed.
    alive_.reset();
}

void TakeActions::open(Project::Ptr take) {
    if (!take) return;
    // Runs before the counter moves, so an open refused because the edits didn't save leaves an
    // earlier pending request valid.
    if (auto shown = app_.screen().editor; shown && !shown->flushEdits()) return;
    if (!services_.buildEditor) {
        app_.setError(
            localized("Couldn't open this take: the editor isn't available in this build."));
        return;
    }
    // Only the newest request may land: a slow build finishing after a later, faster one must
    // not replace the take the user asked for last.
    const auto generation = ++openGeneration_;
    // A take that already has its tracks skips the read and goes straight to the builder.
    if (!take->recording.tracksLeftOut) return build(std::move(take), generation);
    // The library holds summaries: the editor needs the tracks, read off the main thread as a
    // long take's take a while.
    using Result = std::variant<Project::Ptr, std::exception_ptr>;
    runOffMainThread(
        alive_,
        [take]() -> Result {
            try {
                return Project::whole(take);
            } catch (...) {
                return std::current_exception();
            }
        },
        [this, generation, name = take->displayName()](Result result) {
            // If take A was opened as request 1 and B as request 2, A's result finds 1 != 2 and is
            // dropped, its error included. The builder's callback tests again, because a newer
            // open can also arrive during the build.
            if (generation != openGeneration_) return;
            if (auto* whole = std::get_if<Project::Ptr>(&result))
                return build(std::move(*whole), generation);
            app_.setError(unreadable(name, std::get<std::exception_ptr>(result)));
        });
}

void TakeActions::build(Project::Ptr take, std::uint64_t generation) {
    std::weak_ptr<bool> alive = alive_;
    services_.buildEditor(
        std::move(take),
        [this, alive, generation](std::shared_ptr<OpenEditor> editor, std::exception_ptr error) {
            // The alive test has to come first: the counter is read through `this`, which may be
            // gone by then.
            if (alive.expired() || generation != openGeneration_) return;
            if (editor) {
                app_.setScreen(AppState::Screen{std::move(editor)});
                return;
            }
            // The builder may deliver neither an editor nor an error, and describe can't take
            // null, hence the fallback text.
            app_.setError(
                localized("Couldn't open this take: %1",
                          {error ? describe(error, "open") : localized("it could not be read.")}));
        });
}

void TakeActions::importVideo() {
    if (!services_.chooseMovie) return;
    std::weak_ptr<bool> alive = alive_;
    // The answer may come after this object is gone, so the weak pointer is tested before the
    // member call. A cancelled choice does nothing.
    services_.chooseMovie([this, alive](std::optional<std::filesystem::path> movie) {
        if (!alive.expired() && movie) importVideo(*movie);
    });
}

void TakeActions::importVideo(const std::filesystem::path& movie) {
    app_.setImporting(true);
    using Result = std::variant<Project::Ptr, std::exception_ptr>;
    runOffMainThread(
        alive_,
        [movie, library = app_.library(), import = services_.importMovie]() -> Result {
            try {
                return import(movie, library);
            } catch (...) {
                return std::current_exception();
            }
        },
        [this](Result result) {
            if (auto* take = std::get_if<Project::Ptr>(&result)) {
                // The list is reloaded before opening, so the new take is in the library even if
                // the editor on screen refuses to give way.
                app_.reloadProjects();
                open(*take);
            } else {
                app_.setError(describe(std::get<std::exception_ptr>(result), "import"));
            }
            app_.setImporting(false);
        });
}

void TakeActions::rename(const Project::Ptr& take, const std::string& name) {
    if (!take) return;
    // Saved off the main thread: another program of the user's may keep the take busy for a
    // few seconds.
    auto renamed = take->sameTake();
    // The new title goes on a separate object, so the take on show keeps its old name until the
    // save has succeeded.
    renamed->title = text::trimmed(name);
    runOffMainThread(
        alive_, [renamed] { return failureOf([&] { renamed->save(); }); },
        [this, take, renamed](std::exception_ptr error) {
            if (error) {
                app_.setError(localized("Couldn't rename: %1", {describe(error, "rename")}));
            } else {
                // Title and stamp move over together, so the take in memory agrees with what was
                // just saved. After a failed save neither is touched.
                take->title = renamed->title;
                take->diskStamp = renamed->diskStamp;
            }
            app_.reloadProjects();
        });
}

// The worker gets its own object from sameTake. The copy that duplicate returns is discarded,
// because the reload finds it in the library.
void TakeActions::duplicate(const Project::Ptr& take) {
    if (!take) return;
    // Copying the movies takes a while, and the copy's save may wait on a busy take.
    runOffMainThread(
        alive_,
        [original = take->sameTake()] { return failureOf([&] { (void)original->duplicate(); }); },
        [this](std::exception_ptr error) {
            if (error)
                app_.setError(localized("Couldn't duplicate: %1", {describe(error, "duplicate")}));
            app_.reloadProjects();
        });
}

void TakeActions::remove(const Project::Ptr& take) {
    if (!take) return;
    // A Trash on a slow or stuck drive must never hold up the windows.
    runOffMainThread(
        alive_, [folder = take->folder(), trash = services_.trash] { return trash(folder); },
        [this, name = take->displayName()](const TrashResult& result) {
            // The name was captured before the move, so the sentence doesn't depend on the take
            // afterwards.
            if (result.kind == TrashResult::Kind::refused)
                app_.setError(localized("Couldn't move “%1” to the Trash. %2 The take is still "
                                        "in your library.",
                                        {name, result.why}));
            app_.reloadProjects();
        });
}

} // namespace velmo::ui
