#pragma once

#include "platform/recognition/speech.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace velmo {

// A recogniser that "hears" a script: each word comes out once the audio fed has passed its end.
// For tests of everything around recognition. Thread-safe like the real one.
class FakeSpeechEngine : public SpeechEngine {
public:
    std::vector<SpeechWord> script;
    std::vector<std::string> languages{"en"}; // languages it supports
    bool failToOpen = false;
    // Called after every feed with the seconds fed so far (for cancelling mid-run).
    std::function<void(double)> onFeed;
    mutable std::atomic<std::int64_t> samplesFed{0};

    std::vector<std::string> locales() const override;
    bool supports(const std::string& locale) const override;
    std::unique_ptr<SpeechSession> open(const std::string& locale) const override;
};

} // namespace velmo
