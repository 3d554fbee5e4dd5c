/*
 * Joins the words outside every cut into one line of stamped text, and trims that line for a
 * draft.
 */
#include "model/stamped_transcript.h"

#include "model/timecode.h"
#include "model/unicode_text.h"

#include <algorithm>

namespace velmo {

std::string stampedTranscript(const std::vector<Word>& words, const std::vector<Cut>& cuts,
                              const TimeMap& finished) {
    std::string out;
    for (const Word& word : words) {
        // With a cut from 2.0 to 3.0, a word starting at 2.0 goes and one at 3.0 stays, even if it
        // was spoken into the cut.
        bool cut = std::any_of(cuts.begin(), cuts.end(),
                               [&](const Cut& c) { return c.start <= word.t && word.t < c.end; });
        if (cut) continue;
        if (!out.empty()) out += ' ';
        out += timecode(finished.output(word.t), false);
        out += ": ";
        out += word.text;
    }
    return out;
}

std::string draftTranscript(const std::vector<Word>& words, const std::vector<Cut>& cuts,
                            const TimeMap& finished) {
    // The limit is applied to the finished text, so the stamps use up characters too.
    return text::graphemePrefix(stampedTranscript(words, cuts, finished), kDraftTranscriptLimit);
}

} // namespace velmo
