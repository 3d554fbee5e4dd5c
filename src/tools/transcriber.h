#pragma once

// Speech to timed words, on this computer: transcribes a take's voice and keeps the result as
// transcript.json in the take folder.
//
// Threads: stateless; call from a worker thread (a transcription blocks until done). Progress is
// reported on the calling thread.

#include "model/caption_types.h"
#include "model/flag.h"
#include "model/folder_handle.h"
#include "model/recording.h"
#include "platform/recognition/speech.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmo {

class Project;
struct VoiceTrack;

class Transcriber {
public:
    using Progress = std::function<void(double)>;

    // Transcribes the take's voice in the language of `locale` ("en_US") and replaces
    // transcript.json with the result, which it returns. The stored locale is the one asked for.
    // Throws VelmoError ("This take has no audio.", "Transcription isn't available for …",
    // "No speech was found in this take's audio." …) or Cancelled when `cancelled` is set;
    // transcript.json changes only on success.
    static Transcript transcribe(const Project& project, const std::string& locale,
                                 const Progress& progress, const Flag* cancelled = nullptr,
                                 const SpeechEngine& engine = systemSpeechEngine());
    // The same for the take in the open `folder`: transcript.json is written in it, whatever
    // becomes of its name meanwhile.
    static Transcript transcribe(const FolderHandle& folder, const Recording& recording,
                                 const std::string& locale, const Progress& progress,
                                 const Flag* cancelled = nullptr,
                                 const SpeechEngine& engine = systemSpeechEngine());

    // The words spoken in a voice track, sorted by start (equal starts keep their order).
    static std::vector<Word> words(const VoiceTrack& voice, const std::string& locale,
                                   const Progress& progress, const Flag* cancelled,
                                   const SpeechEngine& engine);

    // The languages offered for transcription, sorted by identifier. Never fails.
    static std::vector<std::string> locales(const SpeechEngine& engine = systemSpeechEngine());
};

} // namespace velmo
