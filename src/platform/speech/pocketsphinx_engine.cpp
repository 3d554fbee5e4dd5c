#include "model/velmo_error.h"
#include "platform/recognition/speech.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#ifndef VELMO_POCKETSPHINX_MODELDIR
#define VELMO_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace velmo {

namespace fs = std::filesystem;

std::string localeLanguage(const std::string& locale) {
    std::string language;
    for (char c : locale) {
        if (c == '_' || c == '-' || c == '.' || c == '@') break;
        language += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return language;
}

namespace {

constexpr int kFramesPerSecond = 100; // PocketSphinx frames are 10 ms
// An utterance longer than this is ended even in the middle of speech, so the search stays small.
constexpr std::int64_t kLongestUtterance = 30 * SpeechSession::sampleRate;

// Filler and silence tokens are not words; "word(2)" is the second pronunciation of "word".
std::string spokenWord(const char* token) {
    std::string w = token ? token : "";
    if (w.empty() || w.front() == '<' || w.front() == '[' || w.front() == '+') return {};
    if (const auto open = w.find('('); open != std::string::npos && w.back() == ')') w.erase(open);
    return w;
}

class SphinxSession : public SpeechSession {
public:
    SphinxSession(const fs::path& model) {
        const std::string hmm = (model / "en-us").string();
        const std::string lm = (model / "en-us.lm.bin").string();
        const std::string dict = (model / "cmudict-en-us.dict").string();
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(),
                              "-dict", dict.c_str(), "-logfn", "/dev/null", nullptr);
        if (config_) decoder_ = ps_init(config_);
        if (!decoder_ || ps_start_stream(decoder_) < 0 || ps_start_utt(decoder_) < 0) {
            release();
            throw VelmoError("Couldn't start speech recognition.");
        }
    }
    ~SphinxSession() override { release(); }

    void feed(const std::int16_t* samples, std::size_t count,
              std::vector<SpeechWord>& words) override {
        // Small steps, so the end of speech is noticed close to where it happens.
        constexpr std::size_t kStep = 1600;
        for (std::size_t at = 0; at < count; at += kStep) {
            const std::size_t n = std::min(kStep, count - at);
            if (ps_process_raw(decoder_, samples + at, n, FALSE, FALSE) < 0)
                throw VelmoError("Speech recognition failed.");
            fed_ += std::int64_t(n);
            const bool speaking = ps_get_in_speech(decoder_) != 0;
            if (speaking && !inSpeech_) uttStart_ = fed_ - std::int64_t(n);
            if ((inSpeech_ && !speaking) || (speaking && fed_ - uttStart_ > kLongestUtterance)) {
                endUtterance(words);
                if (ps_start_utt(decoder_) < 0) throw VelmoError("Speech recognition failed.");
                uttStart_ = fed_;
            }
            inSpeech_ = speaking;
        }
    }

    void finish(std::vector<SpeechWord>& words) override {
        endUtterance(words);
        inSpeech_ = false;
    }

private:
    void endUtterance(std::vector<SpeechWord>& words) {
        if (ps_end_utt(decoder_) < 0) throw VelmoError("Speech recognition failed.");
        // Segment frames count from the start of the stream; the end frame is inclusive.
        for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
            std::string w = spokenWord(ps_seg_word(seg));
            if (w.empty()) continue;
            int sf = 0, ef = 0;
            ps_seg_frames(seg, &sf, &ef);
            words.push_back(
                {double(sf) / kFramesPerSecond, double(ef + 1) / kFramesPerSecond, std::move(w)});
        }
    }

    void release() {
        // The decoder keeps its own reference to the configuration: both are released.
        if (decoder_) ps_free(decoder_);
        if (config_) cmd_ln_free_r(config_);
        decoder_ = nullptr;
        config_ = nullptr;
    }

    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
    std::int64_t fed_ = 0;
    std::int64_t uttStart_ = 0;
    bool inSpeech_ = false;
};

class SphinxEngine : public SpeechEngine {
public:
    std::vector<std::string> locales() const override {
        if (!fs::exists(model())) return {};
        return {"en_US"};
    }
    bool supports(const std::string& locale) const override {
        return localeLanguage(locale) == "en";
    }
    std::unique_ptr<SpeechSession> open(const std::string& locale) const override {
        if (!supports(locale)) throw VelmoError("Speech recognition can't use that language.");
        std::error_code ec;
        if (!fs::is_regular_file(model() / "en-us.lm.bin", ec) ||
            !fs::is_directory(model() / "en-us", ec))
            throw VelmoError("The English speech model isn't installed. Install the "
                             "pocketsphinx-en-us package.");
        static std::once_flag quiet;
        std::call_once(quiet, [] { err_set_logfp(nullptr); });
        return std::make_unique<SphinxSession>(model());
    }

private:
    static fs::path model() { return fs::path(VELMO_POCKETSPHINX_MODELDIR) / "en-us"; }
};

} // namespace

const SpeechEngine& systemSpeechEngine() {
    static const SphinxEngine engine;
    return engine;
}

} // namespace velmo
