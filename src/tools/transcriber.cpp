/*
 * Feeds a take's voice through a speech session chunk by chunk and turns what it hears into sorted
 * words with a start and a duration. The transcribe methods wrap that step: they find the voice
 * track, refuse an empty result and write the transcript only at the very end. Cancelling is
 * checked between steps and before each read.
 */
#include "tools/transcriber.h"

#include "model/cancelled.h"
#include "model/json.h"
#include "model/locale_name.h"
#include "model/project.h"
#include "model/velmo_error.h"
#include "platform/sound/audio_reader.h"
#include "tools/audio_tools.h"

#include <algorithm>

namespace velmo {

std::vector<Word> Transcriber::words(const VoiceTrack& voice, const std::string& locale,
                                     const Progress& progress, const Flag* cancelled,
                                     const SpeechEngine& engine) {
    // Comes before the session and the reader are opened, so an unsupported language fails before
    // any audio is read.
    if (!engine.supports(locale))
        throw VelmoError("Transcription isn't available for %1 on this computer.",
                         {localeOwnName(locale)});
    const std::unique_ptr<SpeechSession> session = engine.open(locale);
    // One channel at the session's own rate, so a frame is a single sample and the frame count can
    // be passed on as the sample count.
    const std::unique_ptr<AudioReader> reader =
        AudioTools::voiceReader(voice, {SpeechSession::sampleRate, 1, SampleType::int16}, 8192);
    std::vector<SpeechWord> heard;
    // The floor of 0.1 s keeps the divisor above zero for a track with no duration. With a 10 s
    // track, 2.5 s of fed audio reports 0.25; the clamp below holds progress at 1 if more audio
    // arrives than the duration promised.
    const double total = std::max(voice.duration, 0.1) * SpeechSession::sampleRate;
    std::int64_t fed = 0;
    while (true) {
        throwIfCancelled(cancelled);
        const std::optional<AudioChunk> chunk = reader->read();
        if (!chunk) break;
        session->feed(chunk->shorts.data(), std::size_t(chunk->frames), heard);
        fed += chunk->frames;
        if (progress) progress(std::clamp(double(fed) / total, 0.0, 1.0));
    }
    // Must precede the conversion below, as it can still add to `heard`.
    session->finish(heard);
    throwIfCancelled(cancelled);

    std::vector<Word> words;
    words.reserve(heard.size());
    // Ends become durations: 2.0 to 2.5 gives 0.5, and an end before its start gives 0 rather than
    // a negative length.
    for (SpeechWord& w : heard)
        words.push_back({w.start, std::max(w.end - w.start, 0.0), std::move(w.text)});
    std::stable_sort(words.begin(), words.end(),
                     [](const Word& a, const Word& b) { return a.t < b.t; });
    return words;
}

Transcript Transcriber::transcribe(const FolderHandle& folder, const Recording& recording,
                                   const std::string& locale, const Progress& progress,
                                   const Flag* cancelled, const SpeechEngine& engine) {
    const VoiceTrack voice = AudioTools::voiceTrack(folder, recording);
    Transcript transcript;
    transcript.locale = locale;
    transcript.words = words(voice, locale, progress, cancelled, engine);
    if (transcript.words.empty()) throw VelmoError("No speech was found in this take's audio.");
    // The last point where cancelling keeps the earlier transcript.json.
    throwIfCancelled(cancelled);
    writeFileAtomically(folder.fd(), "transcript.json", json::encodeRecord(transcript));
    return transcript;
}

Transcript Transcriber::transcribe(const Project& project, const std::string& locale,
                                   const Progress& progress, const Flag* cancelled,
                                   const SpeechEngine& engine) {
    return transcribe(project.folderHandle(), project.recording, locale, progress, cancelled,
                      engine);
}

// An engine failure looks the same to the caller as an engine with no languages: an empty list.
std::vector<std::string> Transcriber::locales(const SpeechEngine& engine) {
    try {
        std::vector<std::string> out = engine.locales();
        std::stable_sort(out.begin(), out.end());
        return out;
    } catch (...) {
        return {};
    }
}

} // namespace velmo
