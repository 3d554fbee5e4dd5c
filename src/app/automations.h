#pragma once

#include "model/automation.h"
#include "model/caption_types.h"
#include "model/flag.h"
#include "model/project.h"
#include "model/style.h"
#include "render/composition/exporter.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// The operations the automation's steps call. Each throws on failure (VelmoError for what the
// user should read); tests replace them.
struct AutomationTools {
    // Cleans up the take's voice into its voice-clean.m4a.
    std::function<void(const Project& take)> cleanVoice;
    // Transcribes the take in the system's language (writing its transcript.json); the words.
    std::function<std::vector<Word>(const Project& take)> transcribe;
    // Exports the take with a preset under `to`'s name, or that name numbered " 2", " 3"… when
    // the name is taken; the file written.
    std::function<std::filesystem::path(const Project& take, const std::string& preset,
                                        const std::filesystem::path& to)>
        exportTake;
    // Runs the user's script for the take and the video, and waits for it.
    std::function<void(const std::string& script, const std::filesystem::path& take,
                       const std::filesystem::path& video)>
        runScript;
    // The folder of exports when the automation names none.
    std::function<std::filesystem::path()> videosFolder;
    // Once set, publish starts no further step (the application is quitting).
    const Flag* cancelled = nullptr;

    // With `cancelled`, a running export stops and removes its partial file, and a running
    // script is ended with everything it started.
    static AutomationTools standard(const Flag* cancelled = nullptr);
};

// The steps of the after-recording automation, and the steps the command line also uses on their
// own. Stateless. The steps run on the calling thread (a worker or the command line's thread) and
// call `status` there, waiting for it to return.
struct Automations {
    using Status = std::function<void(const std::string& text)>;
    using Problems = std::vector<std::string>;

    // Applies the look, cleans up the voice and makes captions, then saves the take once. A step
    // that fails becomes one problem and leaves the take as it was; the rest still run.
    static Problems edit(Project& take, const Automation& automation, const Status& status,
                         const AutomationTools& tools = AutomationTools::standard());

    // Exports the take and runs the script, each when asked for. Only reads the take.
    static Problems publish(const Project& take, const Automation& automation, const Status& status,
                            const AutomationTools& tools = AutomationTools::standard());

    // The style the named look gives on top of `current`: a saved look (keeping the current crop
    // and aspect) wins over a starter of the same name; none when no look has that name.
    static std::optional<Style> style(const std::string& name, const Style& current);

    // Exports a take with the preset of that identifier to `to`. Throws VelmoError "There's no
    // export preset called “…”." before anything is written, or the export's own error.
    // `notice` is told each item of the take that the movie leaves out.
    static std::filesystem::path
    exportTake(const Project& take, const std::string& preset, const std::filesystem::path& to,
               const std::function<void(double)>& progress, const Flag* cancelled = nullptr,
               Exporter::Placement placement = Exporter::Placement::replace,
               const std::function<void(const std::string&)>& notice = {});

    // Runs the script with VELMO_TAKE and VELMO_VIDEO set and waits for it, however long it
    // takes (until `cancelled` is set). Throws VelmoError when it can't be started or doesn't
    // end with status 0.
    static void run(const std::string& script, const std::filesystem::path& take,
                    const std::filesystem::path& video, const Flag* cancelled = nullptr);
};

} // namespace velmo
