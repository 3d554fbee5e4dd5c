#pragma once

// The voice of a take: which of screen.mov's sound tracks carry it. Transcription and voice
// cleanup read those tracks straight from the movie, so no temporary copy is made.
//
// Threads: stateless; any thread.

#include "model/folder_handle.h"
#include "model/recording.h"
#include "platform/sound/audio_reader.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace velmo {

class Project;

struct VoiceTrack {
    MediaFile file;            // the take's screen.mov
    std::vector<int> trackIds; // MediaTrack ids to mix
    int sampleRate = 48000;    // of the first voice track
    int channels = 1;          // the most any voice track has
    double duration = 0;       // seconds, the end of the longest voice track
};

class AudioTools {
public:
    // The tracks labelled "mic", else every sound track. Throws VelmoError "This take has no
    // audio." when screen.mov has none, or the media layer's sentence when it can't be read.
    static VoiceTrack voiceTrack(const FolderHandle& folder, const Recording& recording);
    static VoiceTrack voiceTrack(const Project& project);
    // A reader of the voice in `format`. Throws VelmoError "Couldn't read the audio." when the
    // reading can't start.
    static std::unique_ptr<AudioReader> voiceReader(const VoiceTrack& voice,
                                                    const AudioFormat& format, int chunkFrames);
};

} // namespace velmo
