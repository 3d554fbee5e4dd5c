// The editor's media operations: transcription and voice cleanup runs, audio files brought into
// the take as sound clips or music.

#include "editor/editor_model.h"
#include "model/cancelled.h"
#include "model/captions.h"
#include "model/file_mode.h"
#include "model/folder_copy.h"
#include "model/regular_file.h"
#include "model/string_table.h"
#include "model/timecode.h"
#include "model/timeline_lane.h"
#include "model/user_message.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/files/file_placement.h"
#include "platform/files/new_file.h"
#include "platform/media/media_probe.h"
#include "tools/transcriber.h"

#include <cmath>
#include <fmt/format.h>
#include <unistd.h>
#include <utility>

namespace velmo {

namespace fs = std::filesystem;

// One transcription or cleanup. Only the model's latest run of its kind, and only while not
// cancelled, may touch the model; `ended` lets the next run wait until this one has let go of
// the take's files.
struct MediaRun {
    explicit MediaRun(MainLoop& loop) : ended(loop) {}
    Flag cancelled;
    Signal ended; // main thread
};

namespace {

constexpr const char* kUnreadable = textKey("Choose a readable audio file.");

// Caption lines made from a transcript.
constexpr int kCaptionChars = 42;
constexpr double kCaptionSeconds = 4;
constexpr double kCaptionPause = 0.7;

constexpr double kMusicVolume = 0.25;
constexpr double kMusicFade = 1.5;

// Sets a run's `ended` when its coroutine finishes, however it finishes.
struct EndOfRun {
    Signal& ended;
    ~EndOfRun() { ended.set(); }
};

// Waits until a stopped run has ended: it may still be writing the file the next run writes.
Task<void> afterStopped(std::shared_ptr<MediaRun> previous) {
    if (!previous || previous->ended.isSet()) co_return;
    auto stopped = previous->ended.wait();
    co_await stopped;
}

// Hands a worker's progress to the main thread, where `apply` decides whether it still counts.
EditorServices::Progress forwardProgress(MainLoop& loop, std::weak_ptr<EditorModel> weak,
                                         std::function<void(EditorModel&, double)> apply) {
    return [&loop, weak, apply](double p) {
        loop.post([weak, apply, p] {
            if (auto model = weak.lock()) apply(*model, p);
        });
    };
}

bool isCancellation(std::exception_ptr error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The take's folder for a worker, opened on the loop's thread; when it can't be opened, the
// reason goes along and is thrown on the worker.
struct OpenedTake {
    FolderHandle folder;
    std::exception_ptr failure;
    const FolderHandle& get() const {
        if (failure) std::rethrow_exception(failure);
        return folder;
    }
};

OpenedTake openedTake(const Project& project) {
    OpenedTake opened;
    try {
        opened.folder = project.folderHandle();
    } catch (...) {
        opened.failure = std::current_exception();
    }
    return opened;
}

struct KeptAudio {
    std::string name; // inside the take folder
    double duration = 0;
};

// Copies an audio file into the take folder under a new "audio-" name: through a hidden
// temporary file made new in the open take folder, that moves into place within it without
// replacing anything, so a failure leaves nothing behind and nothing lands elsewhere whatever
// becomes of the folder's name. Worker thread.
KeptAudio keepAudio(const fs::path& file, const FolderHandle& folder) {
    const RegularFile chosen(file);
    if (!chosen.valid()) throw VelmoError(kUnreadable);
    MediaInfo info;
    try {
        info = probeMedia(file);
    } catch (const VelmoError&) {
        throw VelmoError(kUnreadable);
    }
    if (!info.hasAudio() || !std::isfinite(info.duration) || !(info.duration > 0))
        throw VelmoError(kUnreadable);
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);

    NewFile temporary = NewFile::create(folder, ".velmo-" + Uuid::random().string());
    // Kept open until it is in place: its name is removed only while it still names this file.
    const bool copied = copyBytes(chosen.fd(), temporary.fd()) == 0 &&
                        giveUserMode(temporary.fd()) && ::fsync(temporary.fd()) == 0;
    try {
        for (int attempt = 0; copied && attempt < 4; ++attempt) {
            std::string name = "audio-" + Uuid::random().string().substr(0, 8) + "." + extension;
            if (moveWithoutReplacing(folder, temporary.name(), name)) return {name, info.duration};
        }
    } catch (...) {
        temporary.removeName();
        throw;
    }
    temporary.removeName();
    throw VelmoError("The audio file couldn't be copied into the take.");
}

const SoundClip* soundAt(const Edit& edit, double t) {
    for (const SoundClip& clip : edit.sounds)
        if (clip.start <= t && t < clip.end) return &clip;
    return nullptr;
}

struct Kept {
    std::shared_ptr<EditorModel> model; // none when it went while the file was copied
    KeptAudio audio;
};

// Copies the file into the take on a worker, holding the model only weakly meanwhile.
Task<Kept> keepInTake(std::weak_ptr<EditorModel> weak, MainLoop& loop, fs::path file) {
    OpenedTake take;
    if (auto model = weak.lock())
        take = openedTake(model->project());
    else
        co_return Kept{};
    OnWorker work(loop, [file, take] { return keepAudio(file, take.get()); });
    KeptAudio audio = co_await work;
    co_return Kept{weak.lock(), std::move(audio)};
}

Task<void> placeSound(std::weak_ptr<EditorModel> weak, MainLoop& loop, fs::path file, double t) {
    if (auto model = weak.lock(); model && soundAt(model->edit(), t))
        throw VelmoError("There's already a sound at the playhead.");
    auto keep = keepInTake(weak, loop, file);
    Kept kept = co_await keep;
    const auto& model = kept.model;
    if (!model) co_return;
    const Edit& edit = model->edit();
    // Another clip may have arrived here while the file was copied.
    if (soundAt(edit, t)) throw VelmoError("There's already a sound at the playhead.");
    double next = model->project().recording.duration;
    for (const SoundClip& clip : edit.sounds)
        if (clip.start > t) next = std::min(next, clip.start);
    SoundClip clip;
    clip.file = kept.audio.name;
    clip.title = file.stem().string();
    clip.start = t;
    clip.end = std::min(next, t + kept.audio.duration);
    clip.volume = 1;
    model->commit([&](Edit& e) {
        e.sounds.push_back(clip);
        sortLane(e, TimelineLane::sound);
    });
    model->setSelection(EditorSelection{TimelineLane::sound, clip.id});
}

Task<void> placeMusic(std::weak_ptr<EditorModel> weak, MainLoop& loop, fs::path file,
                      std::string title) {
    auto keep = keepInTake(weak, loop, file);
    Kept kept = co_await keep;
    if (!kept.model) co_return;
    kept.model->commit([&](Edit& e) {
        Music music;
        music.file = kept.audio.name;
        music.title = title;
        music.volume = kMusicVolume;
        music.fade = kMusicFade;
        e.music = std::move(music);
    });
}

} // namespace

// --- Transcription

void EditorModel::transcribe(const std::string& locale) {
    if (transcribing_) return;
    setTranscriptionError(std::nullopt);
    setTranscribing(0.0);
    auto previous = std::move(transcribeRun_);
    transcribeRun_ = std::make_shared<MediaRun>(services_.loop);
    spawn(runTranscription(weak_from_this(), transcribeRun_, std::move(previous), locale));
}

void EditorModel::cancelTranscription() {
    if (transcribeRun_) transcribeRun_->cancelled.set();
    setTranscribing(std::nullopt);
}

Task<void> EditorModel::runTranscription(std::weak_ptr<EditorModel> weak,
                                         std::shared_ptr<MediaRun> run,
                                         std::shared_ptr<MediaRun> previous, std::string locale) {
    EndOfRun end{run->ended};
    auto stopped = afterStopped(std::move(previous));
    co_await stopped;
    auto model = weak.lock();
    if (!model || run->cancelled.on()) co_return;
    MainLoop& loop = model->services_.loop;
    EditorServices::Transcribe transcribe = model->services_.transcribe;
    if (!transcribe)
        transcribe = [](const FolderHandle& folder, const Recording& recording,
                        const std::string& language, const EditorServices::Progress& progress,
                        const Flag& cancelled) {
            return Transcriber::transcribe(folder, recording, language, progress, &cancelled);
        };
    // A late report, or one from a stopped run, changes nothing.
    auto progress = forwardProgress(loop, weak, [run](EditorModel& m, double p) {
        if (m.transcribeRun_ == run && !run->cancelled.on() && m.transcribing_)
            m.setTranscribing(p);
    });
    OnWorker work(loop, [transcribe, take = openedTake(*model->project_),
                         recording = model->recording_, locale, progress, run] {
        return transcribe(take.get(), *recording, locale, progress, run->cancelled);
    });
    model.reset();

    std::optional<Transcript> transcript;
    std::exception_ptr error;
    try {
        transcript = co_await work;
    } catch (...) {
        error = std::current_exception();
    }
    model = weak.lock();
    if (!model || model->transcribeRun_ != run || run->cancelled.on()) co_return;
    if (transcript) {
        model->words_ = std::move(transcript->words);
        model->notify(Field::words);
        auto lines = Captions::lines(model->words_, kCaptionChars, kCaptionSeconds, kCaptionPause);
        model->commit([&](Edit& e) { e.captions = std::move(lines); });
    } else if (!isCancellation(error)) {
        model->setTranscriptionError(userMessage(error, localized("Transcription didn't finish.")));
    }
    model->setTranscribing(std::nullopt);
}

// --- Voice cleanup

void EditorModel::setCleaning(std::optional<double> progress) {
    cleaning_ = progress;
    notify(Field::cleaning);
}

void EditorModel::setCleanupNote(std::optional<std::string> note, bool failed) {
    cleanupNote_ = std::move(note);
    cleanupFailed_ = failed;
    notify(Field::cleanupNote);
}

std::string EditorModel::cleanupReport(const VoiceCleanup::Report& report) {
    // No locale: the decimal mark is always a full stop.
    return localized("Background noise removed and speech levelled (%1 dB). %2 of audio "
                     "processed in %3 s on this computer.",
                     {fmt::format("{:+.1f}", report.gain), timecode(report.duration),
                      fmt::format("{:.1f}", report.elapsed)});
}

void EditorModel::cleanVoice() {
    if (cleaning_) return;
    setCleanupNote(std::nullopt, false);
    setCleaning(0.0);
    auto previous = std::move(cleanupRun_);
    cleanupRun_ = std::make_shared<MediaRun>(services_.loop);
    spawn(runCleanup(weak_from_this(), cleanupRun_, std::move(previous)));
}

void EditorModel::cancelCleanup() {
    if (cleanupRun_) cleanupRun_->cancelled.set();
    setCleaning(std::nullopt);
}

Task<void> EditorModel::runCleanup(std::weak_ptr<EditorModel> weak, std::shared_ptr<MediaRun> run,
                                   std::shared_ptr<MediaRun> previous) {
    EndOfRun end{run->ended};
    auto stopped = afterStopped(std::move(previous));
    co_await stopped;
    auto model = weak.lock();
    if (!model || run->cancelled.on()) co_return;
    auto current = [&weak, &run] {
        auto m = weak.lock();
        return m && m->cleanupRun_ == run && !run->cancelled.on() ? m : nullptr;
    };
    MainLoop& loop = model->services_.loop;
    EditorServices::CleanVoice clean = model->services_.cleanVoice;
    if (!clean)
        clean = [](const FolderHandle& folder, const Recording& recording,
                   const EditorServices::Progress& progress, const Flag& cancelled) {
            return VoiceCleanup::process(folder, recording, progress, &cancelled);
        };
    auto progress = forwardProgress(loop, weak, [run](EditorModel& m, double p) {
        if (m.cleanupRun_ == run && !run->cancelled.on() && m.cleaning_) m.setCleaning(p);
    });
    OnWorker work(loop, [clean, take = openedTake(*model->project_), recording = model->recording_,
                         progress,
                         run] { return clean(take.get(), *recording, progress, run->cancelled); });
    model.reset();

    std::optional<VoiceCleanup::Report> report;
    std::exception_ptr error;
    try {
        report = co_await work;
    } catch (...) {
        error = std::current_exception();
    }
    if (report) {
        model = current();
        if (!model) co_return;
        // The preview plays the new cleaned voice before the setting turns it on.
        auto reload = model->reloadMedia();
        model.reset();
        try {
            co_await reload;
        } catch (...) {
            report.reset();
            error = std::current_exception();
        }
    }
    model = current();
    if (!model) co_return;
    if (report) {
        model->commit([](Edit& e) { e.voice.on = true; });
        model->setCleanupNote(cleanupReport(*report), false);
    } else if (!isCancellation(error)) {
        model->setCleanupNote(
            localized("Voice cleanup didn't finish: %1",
                      {userMessage(error, localized("the cleaned voice couldn't be made."))}),
            true);
    }
    model->setCleaning(std::nullopt);
}

// --- Sounds and music

Task<void> EditorModel::addSound(fs::path file) {
    return placeSound(weak_from_this(), services_.loop, std::move(file), clock_.time());
}

Task<void> EditorModel::addMusic(fs::path file) {
    std::string title = file.stem().string();
    return placeMusic(weak_from_this(), services_.loop, std::move(file), std::move(title));
}

void EditorModel::addSound(fs::path file, Done done) {
    spawn(addSound(std::move(file)), std::move(done));
}

void EditorModel::addMusic(fs::path file, Done done) {
    spawn(addMusic(std::move(file)), std::move(done));
}

void EditorModel::addMusic(fs::path file, std::string title, Done done) {
    spawn(placeMusic(weak_from_this(), services_.loop, std::move(file), std::move(title)),
          std::move(done));
}

} // namespace velmo
