#include "render/composition/composition_builder.h"

#include "model/open_beneath.h"
#include "model/project.h"
#include "model/take_path.h"
#include "model/velmo_error.h"
#include "platform/media/media_probe.h"
#include "render/composition/composition_video_reader.h"
#include "render/scene/overlay_pictures.h"
#include "render/scene/render_scene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace velmo {

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kPieceScale = 600;   // piece starts and lengths, camera offset
constexpr std::int32_t kAudioScale = 48000; // sync offsets, sound clips, music
constexpr std::int32_t kSeamScale = 6000;   // overlaps of blended seams

RationalTime at(double seconds, std::int32_t scale) {
    return RationalTime::fromSeconds(seconds, scale);
}
RationalTime ticks(RationalTime t) {
    return t.convert(Composition::kTimescale);
}
RationalTime plus(RationalTime a, RationalTime b) {
    return {ticks(a).value + ticks(b).value, Composition::kTimescale};
}
RationalTime minus(RationalTime a, RationalTime b) {
    return {ticks(a).value - ticks(b).value, Composition::kTimescale};
}
RationalTime endOf(const TimeSpan& r) {
    return plus(r.start, r.duration);
}

// The overlap of two ranges; a duration of 0 or less means none.
TimeSpan intersect(const TimeSpan& a, const TimeSpan& b) {
    const RationalTime start = std::max(ticks(a.start), ticks(b.start));
    const RationalTime end = std::min(ticks(endOf(a)), ticks(endOf(b)));
    return {start, minus(end, start)};
}
bool isEmpty(const TimeSpan& r) {
    return !(ticks(r.duration).value > 0);
}

struct AudioSource {
    Composition::Source source;
    TimeSpan available;
    std::int32_t track = 0; // composition track
    double sync = 0;        // seconds the material is shifted
};

// The take's material on the composition's tracks, before any piece is placed.
struct Material {
    MediaFile screenFile;
    Composition::Source screenSource;
    std::int32_t screenTrack = 0;
    TimeSpan screenAvailable;
    double pictureEnd = 0;     // where the screen's picture ends
    double sourceDuration = 0; // the recorded length the time map covers
    std::vector<std::string> kinds;
    std::size_t recordedSounds = 0;
    std::vector<AudioSource> sounds; // the recorded tracks, then the cleaned voice
    std::optional<std::int32_t> voiceTrack;
    std::optional<std::int32_t> cameraTrack;
    std::optional<Composition::Source> cameraSource;
    TimeSpan cameraAvailable;
    RationalTime cameraOffset;
    std::optional<CompositionBuilder::Built::Damage> damage;
};

// Notes a movie that can be read only up to a point before `needed` seconds of it.
void noteDamage(Material& m, const MediaFile& file, const MediaInfo& info, double needed) {
    if (info.damagedAfter && *info.damagedAfter + kDamageSlack < needed && !m.damage)
        m.damage =
            CompositionBuilder::Built::Damage{file.path().filename().string(), *info.damagedAfter};
}

// The screen's picture and recorded sound tracks. A stored length longer than the movie clamps
// to the movie; sound that outlasts the picture (a take recovered after a crash) is kept, and
// the picture holds its last frame to the end.
Material screenMaterial(Composition& composition, const FolderHandle& folder,
                        const Recording& recording, const Edit& edit) {
    Material m;
    m.screenFile = MediaFile::inTake(folder, "screen.mov");
    const MediaInfo screen = probeMedia(m.screenFile);
    const MediaTrack* picture = screen.firstVideo();
    if (!picture) throw VelmoError("The screen recording has no video.");
    noteDamage(m, m.screenFile, screen, recording.duration);
    const std::vector<const MediaTrack*> screenAudio = screen.audioTracks();
    m.pictureEnd =
        std::min(screen.duration,
                 picture->duration > 0 ? picture->start + picture->duration : screen.duration);
    m.sourceDuration = std::min(screen.duration, recording.duration);

    m.screenTrack = composition.addTrack(Composition::Kind::video);
    m.screenSource = {m.screenFile, picture->id};
    m.screenAvailable = {RationalTime::zero(), at(m.pictureEnd, kAudioScale)};

    // Stored labels name only as many tracks as they list; unlabelled tracks are plain "audio".
    m.kinds = recording.audioTrackLabels(screenAudio.size());
    if (recording.audioTracks)
        m.kinds.resize(std::min(m.kinds.size(), recording.audioTracks->size()));
    for (std::string& kind : m.kinds)
        if (kind.empty()) kind = "audio";

    m.recordedSounds = screenAudio.size();
    for (std::size_t i = 0; i < screenAudio.size(); ++i) {
        const MediaTrack& t = *screenAudio[i];
        AudioSource s;
        s.source = {m.screenFile, t.id};
        s.available = {at(t.start, kAudioScale), at(t.duration, kAudioScale)};
        s.track = composition.addTrack(Composition::Kind::audio);
        const bool mic = i < m.kinds.size() && m.kinds[i] == "mic";
        s.sync = mic ? edit.sync.mic : edit.sync.system;
        m.sounds.push_back(s);
    }
    return m;
}

// Export timing plays cuts, speeds, freezes and cards; preview timing the cuts alone.
TimeMap timeMap(const Material& m, const Edit& edit, bool exportTiming) {
    if (!exportTiming) return TimeMap(m.sourceDuration, edit.cuts, {}, {}, 0.0, 0.0);
    return TimeMap(m.sourceDuration, edit.cuts, edit.speeds, edit.freezes,
                   edit.intro ? edit.intro->duration : 0.0,
                   edit.style.outro ? edit.style.outro->duration : 0.0);
}

// A sound file the take names, probed once: its info, or why it is left out (missing, a link,
// unreadable, without sound) as one sentence naming it. The composition uses only what this
// probe saw, so nothing is left out later without a word.
struct ProbedSound {
    std::optional<MediaFile> file;
    MediaInfo info;
    const MediaTrack* track = nullptr; // its first audio track
    bool missing = false;
    std::string problem;
};

ProbedSound probeSound(const FolderHandle& folder, const std::string& name) {
    ProbedSound probed;
    probed.file = CompositionBuilder::takeMedia(folder, name);
    if (!probed.file) {
        probed.missing = true;
        return probed;
    }
    try {
        probed.info = probeMedia(*probed.file);
        const auto tracks = probed.info.audioTracks();
        if (!tracks.empty()) probed.track = tracks[0];
        if (!probed.track) probed.problem = localized("The file “%1” has no sound.", {name});
    } catch (const VelmoError& e) {
        // A link in its place is never read through: it counts as an item gone.
        probed.problem = e.what();
    }
    return probed;
}

// The cleaned voice, when the take has one that reads; said when the edit plays it and it can't.
void addCleanVoice(Composition& composition, const FolderHandle& folder, const Edit& edit,
                   Material& m, CompositionBuilder::Notes& notes) {
    const ProbedSound voice = probeSound(folder, "voice-clean.m4a");
    if (voice.track) {
        AudioSource s;
        s.source = {*voice.file, voice.track->id};
        s.available = {at(voice.track->start, kAudioScale), at(voice.track->duration, kAudioScale)};
        s.track = composition.addTrack(Composition::Kind::audio);
        s.sync = edit.sync.mic;
        m.voiceTrack = s.track;
        m.sounds.push_back(s);
        return;
    }
    if (!edit.voice.on) return;
    if (voice.missing)
        notes.push_back(localized("The take's cleaned-up voice “voice-clean.m4a” is missing: the "
                                  "export has the recorded voice."));
    else
        notes.push_back(localized("The take's cleaned-up voice is left out, so the export has the "
                                  "recorded voice. %1",
                                  {voice.problem}));
}

void addCamera(Composition& composition, const FolderHandle& folder, const Recording& recording,
               const Edit& edit, Material& m, CompositionBuilder::Notes& notes) {
    const MediaFile cameraFile = MediaFile::inTake(folder, "camera.mov");
    // Anything under the name is read, or refused: a link is never taken for a missing camera.
    const bool missing = entryBeneath(folder.fd(), cameraFile.relative()) == BeneathEntry::missing;
    if (recording.hasCamera && missing)
        notes.push_back(localized("The take's camera recording “camera.mov” is missing: the "
                                  "export has no camera."));
    if (recording.hasCamera && !missing) {
        const MediaInfo camera = probeMedia(cameraFile);
        noteDamage(m, cameraFile, camera, recording.duration - recording.cameraOffset);
        if (const MediaTrack* v = camera.firstVideo()) {
            m.cameraSource = Composition::Source{cameraFile, v->id};
            m.cameraTrack = composition.addTrack(Composition::Kind::video);
            m.cameraAvailable = {RationalTime::zero(), at(camera.duration, kAudioScale)};
        }
    }
    m.cameraOffset = at(recording.cameraOffset + edit.sync.camera, kPieceScale);
}

// Shows the frame of `available` at source time `from` (its first frame before its start, its
// last past its end) over `length` from `where`.
void hold(Composition::Track& track, const Composition::Source& source, const TimeSpan& available,
          RationalTime from, RationalTime where, RationalTime length) {
    TimeSpan frame = intersect({from, RationalTime{1, 60}}, available);
    if (isEmpty(frame) && from >= endOf(available))
        frame = intersect({minus(endOf(available), RationalTime{1, 60}), RationalTime{1, 60}},
                          available);
    else if (isEmpty(frame) && from < available.start)
        frame = intersect({available.start, RationalTime{1, 60}}, available);
    if (isEmpty(frame)) return;
    if (track.insert(frame, source, where)) track.scale({where, frame.duration}, length);
}

// A piece that plays source from `start` for `srcLength` over `outLength` at `insertAt`.
void placePlaying(Composition& composition, const Material& m, const TimeMap::Piece& piece,
                  RationalTime start, RationalTime insertAt, RationalTime outLength) {
    Composition::Track& video = *composition.track(m.screenTrack);
    const RationalTime srcLength = at(piece.srcLen, kPieceScale);
    const double rate = piece.outLen > 0 ? piece.srcLen / piece.outLen : 0.0;
    // Sound may outlast the picture: the rest of the piece shows the last picture.
    const TimeSpan shown = intersect({start, srcLength}, m.screenAvailable);
    RationalTime shownEnd = insertAt;
    if (!isEmpty(shown) && video.insert(shown, m.screenSource, insertAt)) {
        const RationalTime shownOut =
            ticks(shown.duration) == ticks(srcLength)
                ? outLength
                : std::min(ticks(outLength),
                           ticks(at(shown.duration.seconds() / rate, kPieceScale)));
        if (rate != 1.0 || ticks(shownOut) != ticks(shown.duration))
            video.scale({insertAt, shown.duration}, shownOut);
        shownEnd = plus(insertAt, shownOut);
    }
    const RationalTime pieceEnd = plus(insertAt, outLength);
    if (shownEnd < pieceEnd)
        hold(video, m.screenSource, m.screenAvailable, endOf(m.screenAvailable), shownEnd,
             minus(pieceEnd, shownEnd));
    auto place = [&](Composition::Track& track, const Composition::Source& source,
                     const TimeSpan& available, RationalTime offset) {
        const RationalTime from = minus(start, offset);
        const TimeSpan part = intersect({from, srcLength}, available);
        if (isEmpty(part) || !(rate > 0)) return;
        const RationalTime where =
            plus(insertAt, at(minus(part.start, from).seconds() / rate, kPieceScale));
        if (track.insert(part, source, where) && rate != 1.0)
            track.scale({where, part.duration}, at(part.duration.seconds() / rate, kPieceScale));
    };
    for (const AudioSource& s : m.sounds)
        place(*composition.track(s.track), s.source, s.available, at(s.sync, kAudioScale));
    if (m.cameraTrack) {
        Composition::Track& camera = *composition.track(*m.cameraTrack);
        // The camera starts a moment after the screen: until it does, its first picture shows,
        // so the bubble is there from the first frame on. Placed first, as what follows it on
        // the track would move later.
        const RationalTime from = minus(start, m.cameraOffset);
        if (from < m.cameraAvailable.start && rate > 0) {
            const RationalTime gap = std::min(
                ticks(outLength),
                ticks(at(minus(m.cameraAvailable.start, from).seconds() / rate, kPieceScale)));
            if (gap.value > 0)
                hold(camera, *m.cameraSource, m.cameraAvailable, from, insertAt, gap);
        }
        place(camera, *m.cameraSource, m.cameraAvailable, m.cameraOffset);
    }
}

// A frozen piece: the picture and camera hold, the sound is silent.
void placeHeld(Composition& composition, const Material& m, RationalTime start,
               RationalTime insertAt, RationalTime outLength) {
    hold(*composition.track(m.screenTrack), m.screenSource, m.screenAvailable, start, insertAt,
         outLength);
    if (m.cameraTrack)
        hold(*composition.track(*m.cameraTrack), *m.cameraSource, m.cameraAvailable,
             minus(start, m.cameraOffset), insertAt, outLength);
    for (const AudioSource& s : m.sounds)
        composition.track(s.track)->insertEmpty({insertAt, outLength});
}

// Every piece of the time map one after another; the output's length.
RationalTime placePieces(Composition& composition, const Material& m, const TimeMap& map) {
    RationalTime insertAt{0, kPieceScale};
    for (const TimeMap::Piece& piece : map.pieces()) {
        const RationalTime outLength = at(piece.outLen, kPieceScale);
        if (!(outLength.value > 0)) continue;
        const RationalTime start = at(piece.src, kPieceScale);
        // A playing piece too short to hold a tick of source (a huge speed-up or slow-down of a
        // sliver) is held like a freeze, so the picture has no gap.
        if (piece.srcLen != 0 && at(piece.srcLen, kPieceScale).value > 0)
            placePlaying(composition, m, piece, start, insertAt, outLength);
        else
            placeHeld(composition, m, start, insertAt, outLength);
        insertAt = plus(insertAt, outLength);
    }
    return insertAt;
}

// The drawing instructions over the output, with a window of its own around each blended cut
// seam whose far side plays from a track of its own.
std::vector<VelmoInstruction> instructions(Composition& composition, const Material& m,
                                           const TimeMap& map, const Style& style,
                                           const std::shared_ptr<SceneBox>& box,
                                           RationalTime total) {
    std::vector<VelmoInstruction> instructions;
    RationalTime previousEnd = RationalTime::zero();
    const std::vector<TimeMap::Seam> seams = map.seams();
    if (style.smoothCuts && blends(style.cutStyle) && !seams.empty()) {
        const std::int32_t seamTrack = composition.addTrack(Composition::Kind::video);
        Composition::Track& far = *composition.track(seamTrack);
        for (std::size_t i = 0; i < seams.size(); ++i) {
            const TimeMap::Seam& s = seams[i];
            const double before = i == 0 ? s.at : (s.at - seams[i - 1].at) / 2;
            const double after =
                i + 1 < seams.size() ? (seams[i + 1].at - s.at) / 2 : total.seconds() - s.at;
            // Both sides of the blend need pictures.
            const double pictured = std::min(m.sourceDuration, m.pictureEnd);
            const double half =
                s.to > pictured
                    ? 0.0
                    : std::min({pictured - s.from, s.to, after, before, style.cutLength});
            if (!(half > 1.0 / 30.0)) continue;
            const RationalTime length = at(half, kSeamScale);
            if (!far.insert({at(s.to - half, kSeamScale), length}, m.screenSource,
                            at(s.at - half, kSeamScale)) ||
                !far.insert({at(s.from, kSeamScale), length}, m.screenSource, at(s.at, kSeamScale)))
                continue;
            const RationalTime windowStart = at(s.at - half, kSeamScale);
            if (windowStart > previousEnd)
                instructions.emplace_back(TimeSpan{previousEnd, minus(windowStart, previousEnd)},
                                          box, m.screenTrack, m.cameraTrack, std::nullopt);
            instructions.emplace_back(TimeSpan{windowStart, plus(length, length)}, box,
                                      m.screenTrack, m.cameraTrack,
                                      VelmoInstruction::Seam{s, half, seamTrack});
            previousEnd = plus(windowStart, plus(length, length));
        }
    }
    if (total > previousEnd)
        instructions.emplace_back(TimeSpan{previousEnd, minus(total, previousEnd)}, box,
                                  m.screenTrack, m.cameraTrack, std::nullopt);
    return instructions;
}

// The recorded tracks that have a kind, then the cleaned voice.
std::vector<CompositionBuilder::AudioTrack> recordedSound(const Material& m) {
    std::vector<CompositionBuilder::AudioTrack> list;
    for (std::size_t i = 0; i < m.recordedSounds && i < m.kinds.size(); ++i)
        list.push_back({m.sounds[i].track, m.kinds[i]});
    if (m.voiceTrack) list.push_back({*m.voiceTrack, "voice-clean"});
    return list;
}

// The music bed, looped over the whole output.
void addMusic(Composition& composition, const FolderHandle& folder, const Edit& edit,
              RationalTime total, CompositionBuilder::Built& built) {
    if (!edit.music) return;
    const std::string& name = edit.music->file;
    const ProbedSound music = probeSound(folder, name);
    if (music.missing) {
        built.leftOut.push_back(localized("The music file “%1” is missing from the take: the "
                                          "export has no music.",
                                          {name}));
        return;
    }
    if (!music.track) {
        built.leftOut.push_back(
            localized("The music file “%1” is left out, so the export has no music. %2",
                      {name, music.problem}));
        return;
    }
    // A sliver too short to loop is no music to speak of.
    if (!(music.info.duration > 0.1)) return;
    const std::int32_t id = composition.addTrack(Composition::Kind::audio);
    Composition::Track& track = *composition.track(id);
    const RationalTime length = at(music.info.duration, kAudioScale);
    RationalTime t = RationalTime::zero();
    while (t < total) {
        const RationalTime rest = minus(total, t);
        const RationalTime piece = std::min(ticks(length), ticks(rest));
        if (!track.insert({RationalTime::zero(), piece}, {*music.file, music.track->id}, t)) break;
        t = plus(t, piece);
    }
    built.audio.push_back({id, "music"});
}

// The sound clips, on one track.
void addSoundClips(Composition& composition, const FolderHandle& folder, const Edit& edit,
                   const TimeMap& map, CompositionBuilder::Built& built) {
    if (edit.sounds.empty()) return;
    const std::int32_t id = composition.addTrack(Composition::Kind::audio);
    Composition::Track& track = *composition.track(id);
    std::vector<SoundClip> clips = edit.sounds;
    std::stable_sort(clips.begin(), clips.end(),
                     [](const SoundClip& a, const SoundClip& b) { return a.start < b.start; });
    for (const SoundClip& clip : clips) {
        const ProbedSound sound = probeSound(folder, clip.file);
        if (sound.missing) {
            built.leftOut.push_back(localized("The sound file “%1” is missing from the take: the "
                                              "export leaves it out.",
                                              {clip.file}));
            continue;
        }
        if (!sound.track) {
            built.leftOut.push_back(localized("The sound file “%1” is left out of the export. %2",
                                              {clip.file, sound.problem}));
            continue;
        }
        const double from = map.output(clip.start), to = map.output(clip.end);
        const RationalTime length =
            at(std::min(sound.info.duration, std::max(to - from, 0.0)), kAudioScale);
        if (length.value > 0)
            track.insert({RationalTime::zero(), length}, {*sound.file, sound.track->id},
                         at(from, kAudioScale));
    }
    built.audio.push_back({id, "sound"});
}

// The style's and callouts' pictures that the renderer can't draw, each with why.
void pictureNotes(const Edit& edit, CompositionBuilder::Notes& notes) {
    const Style& style = edit.style;
    auto named = [](const std::string& path) { return fs::path(path).filename().string(); };
    if (style.background == "image" && style.imagePath)
        if (auto why =
                overlay_pictures::problem(overlay_pictures::backgroundFolder(), *style.imagePath))
            notes.push_back(localized("The background picture “%1” is left out of the export, "
                                      "which shows the plain colour instead. %2",
                                      {named(*style.imagePath), *why}));
    if (const auto& logo = style.logo)
        if (auto why = overlay_pictures::problem(overlay_pictures::logoFolder(), logo->path))
            notes.push_back(localized("The logo “%1” is left out of the export. %2",
                                      {named(logo->path), *why}));
    std::set<std::string> said;
    for (const Annotation& a : edit.annotations)
        if (a.kind == Annotation::Kind::image && a.path && said.insert(*a.path).second)
            if (auto why = overlay_pictures::problem(overlay_pictures::calloutFolder(), *a.path))
                notes.push_back(localized("The picture “%1” of an image callout is left out of "
                                          "the export. %2",
                                          {named(*a.path), *why}));
}

} // namespace

CompositionBuilder::Built CompositionBuilder::layout(const FolderHandle& folder,
                                                     const Recording& recording, const Edit& edit,
                                                     const std::shared_ptr<SceneBox>& box,
                                                     Size renderSize, std::int32_t fps,
                                                     bool exportTiming) {
    auto composition = std::make_shared<Composition>();
    Material material = screenMaterial(*composition, folder, recording, edit);
    const TimeMap map = timeMap(material, edit, exportTiming);
    Built built;
    addCleanVoice(*composition, folder, edit, material, built.leftOut);
    addCamera(*composition, folder, recording, edit, material, built.leftOut);
    const RationalTime total = placePieces(*composition, material, map);

    built.video.frameDuration = {1, std::max(fps, 1)};
    built.video.renderSize = renderSize;
    built.video.instructions = instructions(*composition, material, map, edit.style, box, total);
    built.audio = recordedSound(material);
    addMusic(*composition, folder, edit, total, built);
    addSoundClips(*composition, folder, edit, map, built);
    // Decoding every picture to learn whether it draws is for an export, not each preview build.
    if (exportTiming) pictureNotes(edit, built.leftOut);
    built.asset = std::move(composition);
    built.map = map;
    built.damage = material.damage;
    return built;
}

std::optional<MediaFile> CompositionBuilder::takeMedia(const FolderHandle& folder,
                                                       const std::string& name) {
    if (!isInsideTake(name)) return std::nullopt;
    const std::string relative = fs::path(name).lexically_normal().string();
    // A link at any step is there too: the reader refuses it rather than take it for a missing
    // file.
    if (entryBeneath(folder.fd(), relative) == BeneathEntry::missing) return std::nullopt;
    return MediaFile::inTake(folder, relative);
}

CompositionBuilder::Built CompositionBuilder::make(const FolderHandle& folder,
                                                   const Recording& recording, const Edit& edit,
                                                   const std::shared_ptr<SceneBox>& box,
                                                   Size renderSize, std::int32_t fps,
                                                   bool exportTiming) {
    // An export draws from a box of its own, so an edit in the editor never reaches it.
    std::shared_ptr<SceneBox> used = box;
    if (exportTiming || !used) used = std::make_shared<SceneBox>(box ? box->get() : RenderScene{});
    Built built = layout(folder, recording, edit, used, renderSize, fps, exportTiming);
    // One lock hold for the change, so an edit that lands meanwhile is not lost.
    used->update([&](RenderScene& scene) {
        scene.map = built.map;
        scene.cards = exportTiming;
    });
    return built;
}

CompositionBuilder::Built CompositionBuilder::make(const Project& project,
                                                   const std::shared_ptr<SceneBox>& box,
                                                   Size renderSize, std::int32_t fps,
                                                   bool exportTiming) {
    return make(project.folderHandle(), project.recording, project.edit(), box, renderSize, fps,
                exportTiming);
}

} // namespace velmo
