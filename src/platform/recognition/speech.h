#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

// One recognised word, in seconds from the start of the audio fed to its session.
struct SpeechWord {
    double start = 0;
    double end = 0;
    std::string text;
};

// One run of recognition over a stream of audio: 16 kHz, mono, 16-bit samples, fed in chunks.
// Words come out as soon as the recogniser is sure of them. One session belongs to one thread.
class SpeechSession {
public:
    static constexpr int sampleRate = 16000;

    virtual ~SpeechSession() = default;
    // Feeds samples; appends the words finished so far to `words`, in time order. Throws
    // VelmoError when the recogniser fails.
    virtual void feed(const std::int16_t* samples, std::size_t count,
                      std::vector<SpeechWord>& words) = 0;
    // Ends the audio and appends the last words.
    virtual void finish(std::vector<SpeechWord>& words) = 0;
};

// An on-device speech recogniser. Thread-safe: sessions may run on several threads at once.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // The languages it can transcribe, as locale identifiers ("en_US"), sorted.
    virtual std::vector<std::string> locales() const = 0;
    // Whether it transcribes the language of `locale` ("en", "en_GB", "en-US" all name English).
    virtual bool supports(const std::string& locale) const = 0;
    // A session for a supported locale. Throws VelmoError when the recogniser or its model
    // cannot be loaded.
    virtual std::unique_ptr<SpeechSession> open(const std::string& locale) const = 0;
};

// The language part of a locale identifier, lower case: "en" for "en_US", "EN-gb" or "en".
std::string localeLanguage(const std::string& locale);

// The system's recogniser (PocketSphinx with its English model).
const SpeechEngine& systemSpeechEngine();

} // namespace velmo
