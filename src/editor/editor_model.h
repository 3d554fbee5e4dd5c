#pragma once

// The one take open in the editor: its live edit with undo history and delayed saving, the
// preview player kept in step with the edit, and the transport (playhead, play and pause, speed
// segments, freeze holds, title and end cards, scrubbing on the finished timeline). Every editor
// view reads its state here and changes the take only through its operations.
//
// Threads: main thread only, everything. Background work (composition builds, waveform peaks,
// project.json writes) runs elsewhere and comes back through the MainLoop; every task and callback
// holds the model weakly and does nothing once it is gone. The one lock is the SceneBox's.
//
// Create with open(); hold the result in a shared_ptr (weak references need it).

#include "editor/editor_host.h"
#include "editor/editor_selection.h"
#include "editor/observer_list.h"
#include "editor/play_clock.h"
#include "editor/take_saver.h"
#include "model/caption_types.h"
#include "model/edit_history.h"
#include "model/flag.h"
#include "model/focus_track.h"
#include "model/geometry.h"
#include "model/project.h"
#include "model/time_map.h"
#include "platform/process/clock.h"
#include "platform/process/main_loop.h"
#include "platform/process/task.h"
#include "render/composition/composition_builder.h"
#include "render/scene/render_scene.h"
#include "tools/voice_cleanup.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

class PreviewPlayback;
struct MediaRun;

// Everything the model reaches outside itself.
struct EditorServices {
    MainLoop& loop;
    Clock& clock; // monotonic: holds, cards and save delays
    EditorHost& host;

    // What a preview composition is built from; runs on a worker thread.
    struct BuildRequest {
        FolderHandle folder; // the take's, as it was opened
        std::shared_ptr<const Recording> recording;
        Edit edit;
        std::shared_ptr<SceneBox> box;
        Size renderSize;
        std::int32_t fps = 60;
    };
    // Lays out the preview (cuts only) without touching the box's scene; throws VelmoError.
    // Empty: CompositionBuilder::layout.
    using Build = std::function<CompositionBuilder::Built(const BuildRequest&)>;
    Build build;
    // Audio peaks of a movie, `perSecond` values a second, each 0…1; runs on a worker thread and
    // may throw. Empty: the waveform stays empty.
    using Peaks = std::function<std::vector<float>(const MediaFile& movie, int perSecond)>;
    Peaks peaks;
    // Transcription and voice cleanup of the take in the open `folder`, on a worker thread, with
    // progress from that thread. Throw VelmoError, or Cancelled once `cancelled` is set.
    // Empty: Transcriber and VoiceCleanup.
    using Progress = std::function<void(double)>;
    using Transcribe = std::function<Transcript(const FolderHandle& folder, const Recording&,
                                                const std::string& locale, const Progress&,
                                                const Flag& cancelled)>;
    Transcribe transcribe;
    using CleanVoice = std::function<VoiceCleanup::Report(
        const FolderHandle& folder, const Recording&, const Progress&, const Flag& cancelled)>;
    CleanVoice cleanVoice;
};

class EditorModel final : public std::enable_shared_from_this<EditorModel> {
public:
    using Selection = EditorSelection;

    // The card shown full-frame over the preview.
    struct CardShow {
        Card card;
        bool intro = false;             // the take's title card; else the style's end card
        HostTime started = 0;           // monotonic clock
        std::optional<double> pausedAt; // seconds already shown, when a scrub froze it
        bool operator==(const CardShow&) const = default;
    };

    // The published values; observers hear which one changed, after the change.
    enum class Field {
        edit,
        playing,
        selection,
        showExport,
        transcribing,
        transcriptionError,
        words,
        waveform,
        cleaning,
        cleanupNote,
        saveError,
        scrubbedOutput,
        cardShow,
        time, // the playhead, announced to the model's observers only while paused
    };

    // Opens a take: builds the preview composition (on a worker), reads transcript.json, starts the
    // waveform, and places the playhead. Fails with the builder's VelmoError; nothing then stays
    // behind (no timers, no callbacks).
    static Task<std::shared_ptr<EditorModel>> open(Project::Ptr project, EditorServices services,
                                                   std::unique_ptr<PreviewPlayback> player);
    // The same for callers outside coroutines: `done` runs on the main thread with the model, or
    // with nothing and the error.
    using Opened = std::function<void(std::shared_ptr<EditorModel>, std::exception_ptr)>;
    static void open(Project::Ptr project, EditorServices services,
                     std::unique_ptr<PreviewPlayback> player, Opened done);

    // Saves what is pending (see flushEdits) before it goes.
    ~EditorModel();
    EditorModel(const EditorModel&) = delete;
    EditorModel& operator=(const EditorModel&) = delete;

    [[nodiscard]] Subscription observe(std::function<void(Field)> observer) {
        return changed_.add(std::move(observer));
    }

    // --- The take and its live edit

    Project& project() const { return *project_; }
    const Project::Ptr& projectPtr() const { return project_; }
    const FocusTrack& track() const { return *track_; }
    const Edit& edit() const { return edit_; }
    // A continuous control writes the live edit directly, then calls apply(); when the gesture
    // ends it calls commit() without a change. A value holding NaN or infinity is refused.
    void setEdit(Edit edit);

    // --- Commit, undo, saving

    // Changes the live edit, updates the preview, records one undo step when the edit changed,
    // and schedules the save in every case. A change that leaves a non-finite number in the edit
    // is refused whole: the edit stays as it was (nothing recorded, nothing saved).
    void commit(const std::function<void(Edit&)>& change = {});
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    void undo();
    void redo();
    // Makes the history's current entry the live edit.
    void restore();
    const std::vector<Edit>& history() const { return history_.entries(); }
    std::size_t historyIndex() const { return history_.index(); }

    // Schedules a write 0.4 s after the last change.
    void save();
    // Writes now (waiting for writes already under way): true when the take is saved or nothing
    // was pending, false when writing failed (saveError then says why).
    bool flushEdits();
    bool editsPending() const { return editsPending_; }
    const std::optional<std::string>& saveError() const { return saveError_; }
    void clearSaveError();

    // --- The preview

    // Brings the preview up to the live edit: the scene always, the audio mix and the composition
    // as far as the change needs them, and the paused frame.
    void apply();
    // Rebuilds the composition 0.25 s after the last call.
    void rebuildPreview();
    // Builds the composition again now and installs it, keeping the playhead. Throws the builder's
    // error (the old composition then stays).
    Task<void> reloadMedia();
    PreviewPlayback& player() const { return *player_; }
    const std::shared_ptr<SceneBox>& box() const { return box_; }
    const CompositionBuilder::Built& built() const { return built_; }
    const VideoComposition& video() const { return video_; }
    // The kinds of the preview's audio tracks other than "music" and "sound", in track order.
    std::vector<std::string> audioKinds() const;

    // --- Playback

    PlayClock& clock() { return clock_; }
    // The main loop the model runs on: views time their own playback steps with its timers.
    MainLoop& loop() const { return services_.loop; }
    double time() const { return clock_.time(); }
    void setTime(double seconds);
    bool playing() const { return playing_; }
    void seek(double seconds, std::function<void()> then = {});
    void pause();
    void play();
    // Scrubs to a finished-video time (pauses first).
    void seekOutput(double finished);
    double outputTime() const;
    const std::optional<double>& scrubbedOutput() const { return scrubbedOutput_; }
    // Shows the title (intro) or end card for its duration, then runs `then`.
    void showCard(bool intro, std::function<void()> then = {});
    const std::optional<CardShow>& cardShow() const { return cardShow_; }
    // Whether words()[index] lies in a cut; an index out of range is not cut.
    bool isCut(std::size_t index) const;
    // The finished video's time map of the live edit (cuts, speeds, freezes, cards).
    TimeMap fullMap() const;
    // The preview player's map: the built composition's, else the identity over the recording.
    TimeMap playerMap() const;

    // --- Selection and view state

    const std::optional<Selection>& selection() const { return selection_; }
    void setSelection(std::optional<Selection> selection);
    bool showExport() const { return showExport_; }
    void setShowExport(bool show);
    AnnotationKind nextAnnotationKind() const { return nextAnnotationKind_; }
    void setNextAnnotationKind(AnnotationKind kind) { nextAnnotationKind_ = kind; }

    // --- Timeline items (editor_items.cpp). Refusals beep and change nothing.

    // The time ranges of the lane's items, in list order.
    std::vector<std::pair<double, double>> ranges(TimelineLane lane) const;
    // Adds a new item of the lane at a source time, under a fresh id, and selects it.
    void add(TimelineLane lane, double at);
    // Adds a freeze frame at the playhead and selects it.
    void addFreeze();
    // Removes the selected item and clears the selection.
    void deleteSelection();
    // The index of the selected item in its list; absent for another lane or a stale id.
    std::optional<std::size_t> selectedZoomIndex() const;
    std::optional<std::size_t> selectedMaskIndex() const;
    std::optional<std::size_t> selectedAnnotationIndex() const;
    std::optional<std::size_t> selectedSpeedIndex() const;
    std::optional<std::size_t> selectedFreezeIndex() const;
    std::optional<std::size_t> selectedSceneIndex() const;
    std::optional<std::size_t> selectedSoundIndex() const;
    std::optional<std::size_t> selectedScreenIndex() const;
    std::optional<std::size_t> selectedSectionIndex() const;

    // --- Cuts, splits, trims and word spans (editor_cuts.cpp); one undo step each.

    void split();     // the splittable items under the playhead
    void trimStart(); // cuts 0…playhead
    void trimEnd();   // cuts playhead…end of the recording
    // Cut or restore the span of words[lower…upper] (both included); a stale range does nothing.
    void cutWords(std::size_t lower, std::size_t upper);
    void restoreWords(std::size_t lower, std::size_t upper);

    // --- Overlay geometry, pins and snapping (overlay_editing.cpp)

    // A rectangle of the recording (fractions, top-left origin) where the preview shows it at the
    // playhead, in fractions of the output frame; empty when the screen has no area.
    Rect outputRect(Rect recording) const;
    // The two points the on-canvas editor drags: the selected callout's ends, else the selected
    // mask's corners.
    std::optional<std::pair<Point, Point>> overlayPoints() const;
    // The selected text callout's bubble at the playhead, in fractions of the output frame, as
    // the preview draws it: its size follows the text.
    std::optional<Rect> textCalloutRect() const;
    // Writes the dragged points into the live edit and updates the preview; no undo step (the
    // drag's end commits).
    void setOverlayPoints(Point a, Point b);
    // A click on the preview (output fractions) becomes the selected pinned zoom's focus.
    void pin(Point at);
    // The times a dragged block snaps to; unsorted.
    std::vector<double> snapPoints(const Uuid& except) const;
    // The card drawn at the preview's size over the take's own background; cached per key.
    std::optional<QImage> cardImage(const Card& card);
    // Replaces every zoom with the automatic ones and clears the selection.
    void rerunAutoZoom();

    // --- Words, waveform, tools

    const std::vector<Word>& words() const { return words_; }
    const std::vector<float>& waveform() const { return waveform_; }
    const std::optional<double>& transcribing() const { return transcribing_; }
    void setTranscribing(std::optional<double> progress);
    const std::optional<std::string>& transcriptionError() const { return transcriptionError_; }
    void setTranscriptionError(std::optional<std::string> error);
    const std::optional<double>& cleaning() const { return cleaning_; }
    const std::optional<std::string>& cleanupNote() const { return cleanupNote_; }
    bool cleanupFailed() const { return cleanupFailed_; }

    // --- Transcription, voice cleanup, sounds and music (editor_media.cpp)

    // Starts a transcription in `locale` ("en_US") unless one is running. Its words become the
    // transcript and its lines replace every caption, as one undo step.
    void transcribe(const std::string& locale);
    // Stops the running transcription: `transcribing` is none at once and the run changes
    // nothing more. A new run waits until the stopped one has ended.
    void cancelTranscription();
    // Starts a voice cleanup unless one is running; then the cleaned voice plays and the note
    // tells what was done.
    void cleanVoice();
    void cancelCleanup();
    // Copies an audio file into the take and adds it as a sound clip at the playhead (and selects
    // it), or makes it the take's music. Throw VelmoError; nothing changes then.
    Task<void> addSound(std::filesystem::path file);
    Task<void> addMusic(std::filesystem::path file);
    // The same for callers outside coroutines: `done` runs on the main thread with the failure,
    // or with nothing.
    using Done = std::function<void(std::exception_ptr)>;
    void addSound(std::filesystem::path file, Done done);
    void addMusic(std::filesystem::path file, Done done);
    // Music shown under its own title (a built-in track whose cached file is named by its id).
    void addMusic(std::filesystem::path file, std::string title, Done done);
    // The note shown after a cleanup.
    static std::string cleanupReport(const VoiceCleanup::Report& report);

    // --- Frames and subtitle text (editor_frames.cpp)

    // The finished frame under the playhead at the recording's own short side (at least 1080);
    // pauses first. Throws VelmoError.
    Task<QImage> currentFrame();
    // Copy the frame, or the text in it, to the clipboard; save it as a PNG file the user names.
    // A failure only beeps.
    void copyFrame();
    void copyText();
    void saveFrame();
    // The text in a picture, one line per line of text; empty when there is none. Any thread.
    static std::string readText(const QImage& image);
    static Size frameSize(const Recording& recording, Aspect aspect);
    // The file name offered when saving the frame at `playhead`.
    static std::string frameFileName(const std::string& displayName, bool still, double playhead);
    // The captions as SubRip and WebVTT text, timed on the finished video.
    std::string srt() const;
    std::string vtt() const;
    // Asks where to save the captions as a SubRip (`webVtt` false) or WebVTT file, offering the
    // take folder's name, and writes them atomically. A failure shows as the transcription error
    // "Couldn't save the subtitles: …"; a later successful save clears that message.
    void saveSubtitles(bool webVtt);

    // The preview's render size for an aspect: short side 1080.
    static Size previewSize(Aspect aspect);
    // The source time of the first picture the editor shows of a take: at the stored playhead,
    // the middle of a still take, else where its preview starts (the first moment no cut
    // removes).
    static double openingTime(const Project& take);

    struct Opening; // the state of open() before the model exists

    // Public for make_shared only; use open().
    EditorModel(Project::Ptr project, EditorServices services,
                std::unique_ptr<PreviewPlayback> player);

private:
    // Opening (editor_open.cpp)
    void install(Opening opened);
    EditorServices::Build builder() const;
    void startWaveform();

    // Commit and saving (editor_save.cpp)
    bool startWrite(bool wait);
    bool queueWrite(bool wait);
    void savedOne(std::uint64_t seq, const TakeSaver::Outcome& outcome);
    void takeDiskChanges();
    void publishEdit(Edit edit);

    // Preview (preview_sync.cpp)
    void queueRedraw();
    // Hands the selected callout to the paused preview, which draws it whole.
    void markEditing();
    void redraw();
    static Task<void> reload(std::weak_ptr<EditorModel> weak);
    void installBuilt(CompositionBuilder::Built built);

    // Media runs (editor_media.cpp)
    static Task<void> runTranscription(std::weak_ptr<EditorModel> weak,
                                       std::shared_ptr<MediaRun> run,
                                       std::shared_ptr<MediaRun> previous, std::string locale);
    static Task<void> runCleanup(std::weak_ptr<EditorModel> weak, std::shared_ptr<MediaRun> run,
                                 std::shared_ptr<MediaRun> previous);
    void setCleaning(std::optional<double> progress);
    void setCleanupNote(std::optional<std::string> note, bool failed);

    // Transport (transport.cpp)
    void setPlaying(bool playing);
    void tick(double seconds);
    void finish();
    void applyRate(double seconds);
    void warm(double seconds);
    float rateAt(double seconds) const;
    void setScrubbedOutput(std::optional<double> value);
    void setCardShow(std::optional<CardShow> value);
    std::unique_ptr<Timer> after(double seconds, std::function<void(EditorModel&)> run);

    void notify(Field field) {
        if (!closing_) changed_.notify(field);
    }
    // Lets a timer go after its own callback has returned.
    static void retire(MainLoop& loop, std::unique_ptr<Timer>& timer);

    Project::Ptr project_;
    EditorServices services_;
    std::unique_ptr<PreviewPlayback> player_;
    std::shared_ptr<const Recording> recording_; // the take's recording, fixed while open
    std::shared_ptr<const FocusTrack> track_;
    Edit edit_;
    PlayClock clock_;
    bool playing_ = false;
    std::optional<Selection> selection_;
    bool showExport_ = false;
    std::optional<double> transcribing_;
    std::optional<std::string> transcriptionError_;
    std::vector<Word> words_;
    std::vector<float> waveform_;
    std::shared_ptr<SceneBox> box_;
    VideoComposition video_;
    CompositionBuilder::Built built_;
    std::optional<double> cleaning_;
    std::optional<std::string> cleanupNote_;
    bool cleanupFailed_ = false;
    // The latest run of each kind; a run that is no longer the latest, or was cancelled, changes
    // nothing when it ends.
    std::shared_ptr<MediaRun> transcribeRun_;
    std::shared_ptr<MediaRun> cleanupRun_;
    EditHistory history_;
    std::shared_ptr<void> observer_; // the player's periodic time observer
    std::optional<std::string> saveError_;
    bool editsPending_ = false;
    std::unique_ptr<Timer> saveTask_;
    std::optional<double> firstUnsaved_; // clock seconds of the oldest edit no write has taken
    bool redrawPending_ = false;
    double lastTick_ = 0;
    std::unique_ptr<Timer> holding_;
    std::unique_ptr<Timer> carding_;
    std::optional<double> scrubbedOutput_;
    std::optional<CardShow> cardShow_;
    AnnotationKind nextAnnotationKind_ = AnnotationKind::arrow;
    std::optional<std::size_t> selectedIndex(TimelineLane lane) const;
    void refuse() { services_.host.beep(); }
    std::map<std::string, QImage> cardArt_; // at most 9 pictures, by card and look
    std::unique_ptr<Timer> rebuildTask_;

    // Saving on the "velmo.save" queue: each write has a sequence number; editVersion_ counts
    // commits and restores so a finished write knows whether it saved the latest edit.
    std::unique_ptr<TakeSaver> saver_;
    std::uint64_t editVersion_ = 0;
    std::optional<double> diskPlayhead_; // the playhead of the document on disk
    Style styleSaved_; // the look as saved last, or as opened: changes from it carry over
    struct Write {
        std::uint64_t version = 0;
        std::optional<double> playhead;
        Edit edit;
        std::optional<std::string> title;
        std::optional<RecordingMetadata> metadata;
    };
    // The edit, title and metadata on disk as this editor last read or wrote them: what a save
    // that finds the take changed by another program merges against.
    ProjectFile disk_;
    bool rewrite_ = false;                      // merged with another program's save: write again
    bool flushing_ = false;                     // within flushEdits()
    std::optional<std::string> conflictNotice_; // both sides changed a part; told after the flush
    std::vector<std::pair<std::uint64_t, Write>> writes_; // queued, oldest first
    std::uint64_t lastSeq_ = 0;

    // Preview builds: only a result newer than the installed one is installed.
    std::uint64_t buildGeneration_ = 0;
    std::uint64_t installedGeneration_ = 0;

    bool opened_ = false;
    bool closing_ = false; // in the destructor: observers hear nothing more
    ObserverList<Field> changed_;
};

} // namespace velmo
