#include "model/string_table.h"
#include "model/unicode_text.h"
#include "tools/production_tools.h"

#include <algorithm>

namespace velmo {

namespace {

constexpr double kLongPause = 1.2; // seconds of silence; exactly this much is not a pause
constexpr double kPauseMargin = 0.15;

bool isFiller(const std::string& text) {
    const std::string word = text::trimmedPunctuation(text::lowercased(text));
    return word == "um" || word == "uh" || word == "erm";
}

} // namespace

std::vector<EditSuggestion> ProductionTools::suggestions(std::vector<Word> words) {
    std::stable_sort(words.begin(), words.end(),
                     [](const Word& a, const Word& b) { return a.t < b.t; });
    std::vector<EditSuggestion> out;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const double end = words[i].t + words[i].d;
        const double next = words[i + 1].t;
        if (next - end > kLongPause)
            out.push_back({end + kPauseMargin, next - kPauseMargin, localized("Long pause")});
    }
    for (const Word& w : words)
        if (isFiller(w.text))
            out.push_back({w.t, w.t + w.d, localized("Possible filler: %1", {w.text})});
    // Pauses went in first, so a pause keeps its place before a filler with the same start.
    std::stable_sort(out.begin(), out.end(), [](const EditSuggestion& a, const EditSuggestion& b) {
        return a.start < b.start;
    });
    return out;
}

} // namespace velmo
