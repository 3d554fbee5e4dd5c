/*
 * Finds the sound tracks that carry a take's voice, sums them up in one value, and opens a reader
 * that takes its file and track ids from that value.
 */
#include "tools/audio_tools.h"

#include "model/project.h"
#include "model/velmo_error.h"
#include "platform/media/media_probe.h"

#include <algorithm>

namespace velmo {

VoiceTrack AudioTools::voiceTrack(const FolderHandle& folder, const Recording& recording) {
    VoiceTrack voice;
    voice.file = MediaFile::inTake(folder, "screen.mov");
    const MediaInfo info = probeMedia(voice.file);
    const std::vector<const MediaTrack*> tracks = info.audioTracks();
    if (tracks.empty()) throw VelmoError("This take has no audio.");
    bool first = true;
    // These are positions in the list of audio tracks, not track ids; the ids are collected from
    // the tracks themselves.
    for (std::size_t i : recording.voiceTracks(tracks.size())) {
        const MediaTrack& t = *tracks[i];
        voice.trackIds.push_back(t.id);
        // The first voice track sets the rate, with 48000 standing in when the movie gives none.
        if (first) voice.sampleRate = t.sampleRate > 0 ? t.sampleRate : 48000;
        first = false;
        // Keeps the largest count, each limited to 1 to 8: mono and stereo together give 2.
        voice.channels = std::max(voice.channels, std::clamp(t.channels, 1, 8));
        voice.duration = std::max(voice.duration, t.end());
    }
    return voice;
}

std::unique_ptr<AudioReader> AudioTools::voiceReader(const VoiceTrack& voice,
                                                     const AudioFormat& format, int chunkFrames) {
    AudioReader::Options options;
    options.format = format;
    options.trackIds = voice.trackIds;
    options.chunkFrames = chunkFrames;
    try {
        return std::make_unique<AudioReader>(voice.file, options);
    } catch (const VelmoError&) {
        // The movie was read a moment ago: its sound tracks are what can't be decoded.
        throw VelmoError("Couldn't read the audio.");
    }
}

VoiceTrack AudioTools::voiceTrack(const Project& project) {
    return voiceTrack(project.folderHandle(), project.recording);
}

} // namespace velmo
