/*
 * Plays back the engine's script as if it were being recognised. Sessions share the script through
 * a reference, so the engine must outlive them, but each keeps its own position in it. feed() only
 * counts samples, turning them into seconds to decide which words are due, and finish() releases
 * the rest.
 */
#include "platform/fake/fake_speech.h"

#include "model/velmo_error.h"

#include <algorithm>

namespace velmo {

namespace {

class FakeSession : public SpeechSession {
public:
    explicit FakeSession(const FakeSpeechEngine& engine) : engine_(engine) {}

    void feed(const std::int16_t*, std::size_t count, std::vector<SpeechWord>& words) override {
        fed_ += std::int64_t(count);
        engine_.samplesFed += std::int64_t(count);
        emit(double(fed_) / sampleRate, words);
        if (engine_.onFeed) engine_.onFeed(double(fed_) / sampleRate);
    }
    void finish(std::vector<SpeechWord>& words) override { emit(1e300, words); }

private:
    void emit(double upTo, std::vector<SpeechWord>& words) {
        // Stops at the first word that ends too late, so the script must be ordered by end. With
        // ends 0.4, 0.9 and 1.5, one second of audio yields two words.
        while (next_ < engine_.script.size() && engine_.script[next_].end <= upTo)
            words.push_back(engine_.script[next_++]);
    }

    const FakeSpeechEngine& engine_;
    std::int64_t fed_ = 0;
    std::size_t next_ = 0;
};

} // namespace

std::vector<std::string> FakeSpeechEngine::locales() const {
    std::vector<std::string> out;
    for (const auto& l : languages)
        out.push_back(l + "_" + (l == "en" ? "US" : "XX"));
    std::sort(out.begin(), out.end());
    return out;
}

bool FakeSpeechEngine::supports(const std::string& locale) const {
    return std::find(languages.begin(), languages.end(), localeLanguage(locale)) != languages.end();
}

std::unique_ptr<SpeechSession> FakeSpeechEngine::open(const std::string&) const {
    if (failToOpen) throw VelmoError("The speech model isn't installed.");
    return std::make_unique<FakeSession>(*this);
}

} // namespace velmo
