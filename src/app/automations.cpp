/*
 * Carries out the after-recording steps on a take. edit() works out a new look, cleaned voice and
 * captions and saves them; publish() exports the movie and then starts the user's script. Both
 * reach the slow work through an AutomationTools, which standard() fills with the real operations.
 * A step reports failure by throwing, and attempt() turns that into a sentence in the returned
 * list, so later steps still run. publish() reads the take as it stands, so edit() has to come
 * first for its changes to show in the movie.
 */
#include "app/automations.h"

#include "model/auto_zoom.h"
#include "model/captions.h"
#include "model/looks.h"
#include "model/string_table.h"
#include "model/velmo_error.h"
#include "platform/desktop/system_locale.h"
#include "platform/files/paths.h"
#include "platform/process/child_process.h"
#include "render/composition/export_name.h"
#include "tools/transcriber.h"
#include "tools/voice_cleanup.h"

#include <exception>

namespace velmo {

namespace {

namespace fs = std::filesystem;

// What a failed step tells the user.
std::string describe(const std::exception_ptr& error) {
    try {
        // Rethrowing is how the stored error's type is found. filesystem_error derives from
        // std::exception, so its handler must stay first; otherwise the user would get the longer
        // what() text instead of the bare system message.
        std::rethrow_exception(error);
    } catch (const fs::filesystem_error& e) {
        return e.code().message() + ".";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return localized("Something went wrong.");
    }
}

// Runs one step; its failure becomes a problem, the reason put into the step's sentence (an
// English text with %1). Whether it succeeded.
template <class Step>
bool attempt(Automations::Problems& problems, const char* sentence, Step&& step) {
    try {
        step();
        return true;
    } catch (...) {
        // Must stay inside the handler: std::current_exception() is null once the handler has
        // ended.
        problems.push_back(localized(sentence, {describe(std::current_exception())}));
        return false;
    }
}

// An unset track list and an empty one both count as no sound. The first test also guards the
// dereference in the second.
bool hasAudioTracks(const Project& take) {
    return take.recording.audioTracks && !take.recording.audioTracks->empty();
}

} // namespace

// The lambdas keep the pointer, not the flag, so the flag has to outlive the returned tools and
// every copy of them.
AutomationTools AutomationTools::standard(const Flag* cancelled) {
    AutomationTools tools;
    tools.cancelled = cancelled;
    tools.cleanVoice = [](const Project& take) { VoiceCleanup::process(take, [](double) {}); };
    tools.transcribe = [](const Project& take) {
        return Transcriber::transcribe(take, systemLocaleIdentifier(), [](double) {}).words;
    };
    tools.exportTake = [cancelled](const Project& take, const std::string& preset,
                                   const fs::path& to) {
        // With keepExisting the file written may not be named `to`, so callers must go on with the
        // returned path.
        return Automations::exportTake(
            take, preset, to, [](double) {}, cancelled, Exporter::Placement::keepExisting);
    };
    tools.runScript = [cancelled](const std::string& script, const fs::path& take,
                                  const fs::path& video) {
        Automations::run(script, take, video, cancelled);
    };
    tools.videosFolder = &paths::videosDir;
    return tools;
}

Automations::Problems Automations::edit(Project& take, const Automation& automation,
                                        const Status& status, const AutomationTools& tools) {
    Problems problems;
    // What the steps change, kept apart so that it can be made again on a version of the take
    // that another program saved meanwhile.
    std::optional<Style> look;
    bool voiceOn = false;
    std::optional<std::vector<Caption>> captions;

    if (!automation.look.empty()) {
        look = style(automation.look, take.edit().style);
        if (!look)
            problems.push_back(localized("The look “%1” no longer exists.", {automation.look}));
    }

    // Without recorded sound there is no voice to clean or words to caption: nothing to say.
    if (hasAudioTracks(take)) {
        if (automation.cleanVoice) {
            status(localized("Cleaning up voice…"));
            // Stays false when the cleanup fails, so the save below leaves the take's voice
            // setting alone.
            voiceOn =
                attempt(problems, textKey("Voice cleanup: %1"), [&] { tools.cleanVoice(take); });
        }
        if (automation.captions) {
            status(localized("Making captions…"));
            std::vector<Word> words;
            // On failure `captions` stays unset and the take keeps the ones it has; on success the
            // new lines replace them, even if there are none.
            if (attempt(problems, textKey("Captions: %1"), [&] { words = tools.transcribe(take); }))
                captions = Captions::lines(words, 42, 4, 0.7);
        }
    }

    attempt(problems, textKey("Couldn't save the take: %1"), [&] {
        // The change only assigns results worked out above, so applying it again repeats no
        // cleanup or transcription.
        take.saveChange([&](Edit& next) {
            if (look) next.style = *look;
            if (voiceOn) next.voice.on = true;
            if (captions) next.captions = *captions;
        });
    });
    return problems;
}

Automations::Problems Automations::publish(const Project& take, const Automation& automation,
                                           const Status& status, const AutomationTools& tools) {
    Problems problems;
    std::optional<fs::path> exported;
    // Asked anew before each step, so a flag set during the export also keeps the script from
    // starting. Without a flag nothing is ever cancelled.
    auto cancelled = [&tools] { return tools.cancelled && tools.cancelled->on(); };

    if (automation.exportMovie && !cancelled()) {
        status(localized("Exporting…"));
        // Taken as written: no "~" expansion, and a missing folder is not created.
        const fs::path folder =
            automation.folder.empty() ? tools.videosFolder() : fs::path(automation.folder);
        const fs::path to = folder / (exportBaseName(take.displayName()) + ".mp4");
        attempt(problems, textKey("Export: %1"), [&] {
            std::error_code ec;
            // The error_code overload doesn't throw: a folder that can't be examined counts as
            // missing and gets the sentence below.
            if (!fs::is_directory(folder, ec))
                throw VelmoError("There's no folder “%1”.", {folder.string()});
            exported = tools.exportTake(take, automation.preset, to);
        });
    }

    if (!automation.script.empty() && !cancelled()) {
        status(localized("Running your script…"));
        // The path the export returned, not `to`, which may have been taken. When no export was
        // asked for or it failed, the script gets the take's screen.mov.
        const fs::path video = exported ? *exported : take.folder() / "screen.mov";
        attempt(problems, textKey("Script: %1"),
                [&] { tools.runScript(automation.script, take.folder(), video); });
    }
    return problems;
}

std::optional<Style> Automations::style(const std::string& name, const Style& current) {
    return Looks(paths::dataDir()).styled(name, current);
}

fs::path Automations::exportTake(const Project& take, const std::string& presetId,
                                 const fs::path& to, const std::function<void(double)>& progress,
                                 const Flag* cancelled, Exporter::Placement placement,
                                 const std::function<void(const std::string&)>& notice) {
    const ExportPreset* preset = exportPreset(presetId);
    if (!preset) throw VelmoError("There's no export preset called “%1”.", {presetId});
    RenderScene scene;
    scene.edit = take.edit();
    scene.recording = take.recording;
    scene.track = AutoZoom::track(take.recording);
    scene.folder = take.folderHandle();
    // A preset without a short side of its own takes the one derived from the recording's pixel
    // size.
    const double shortSide =
        preset->shortSide ? *preset->shortSide : Exporter::nativeShort(take.recording.pixelSize);
    return Exporter::exportMovie(take, scene,
                                 {.to = to,
                                  .shortSide = shortSide,
                                  .fps = preset->fps,
                                  .codec = preset->codec,
                                  .placement = placement,
                                  .progress = progress,
                                  .cancelled = cancelled,
                                  .notice = notice});
}

void Automations::run(const std::string& script, const fs::path& take, const fs::path& video,
                      const Flag* cancelled) {
    const ChildExit end = runScript(
        script, {{"VELMO_TAKE", take.string()}, {"VELMO_VIDEO", video.string()}}, cancelled);
    // Tested first because `code` is then a signal number, not an exit status: 15 with `signalled`
    // set names SIGTERM, while 15 without it reads "It stopped with code 15."
    if (end.signalled) throw VelmoError("It was stopped by %1.", {signalName(end.code)});
    if (end.code != 0) throw VelmoError("It stopped with code %1.", {std::to_string(end.code)});
}

} // namespace velmo
