#pragma once

// What the transcript's words show and how taps pick them: which words lie in a cut, which one is
// being spoken, how a tap changes the picked run, and the texts and buttons of the selection row.
// Pure: no widgets.

#include "model/caption_types.h"
#include "model/timeline_items.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmo::ui {

// A run of consecutive words, both ends included.
struct WordRange {
    std::size_t lower = 0;
    std::size_t upper = 0;
    bool contains(std::size_t i) const { return lower <= i && i <= upper; }
    bool operator==(const WordRange&) const = default;
};

// For each word, whether a cut covers its midpoint (both ends of a cut included).
std::vector<bool> cutWordFlags(const std::vector<Word>& words, const std::vector<Cut>& cuts);

// The word under the playhead (`time`, source seconds) that is not cut; words are in time order.
// A word of zero duration is never spoken.
std::optional<std::size_t> spokenWord(const std::vector<Word>& words, const std::vector<bool>& cut,
                                      double time);

// A tap on word `index`: Shift with a run picked widens the run and leaves the playhead; anything
// else picks that one word and moves the playhead to it.
struct WordTap {
    WordRange picked;
    bool seek = false;
};
WordTap tapWord(const std::optional<WordRange>& picked, std::size_t index, bool shift);

// "Nothing selected", "1 word", "12 words".
std::string pickedCountText(const std::optional<WordRange>& picked);

// Which of Cut and Restore the selection row offers for the picked run.
struct WordActions {
    bool cut = false;     // some picked word is not cut
    bool restore = false; // some picked word is cut
    bool operator==(const WordActions&) const = default;
};
WordActions wordActions(const std::optional<WordRange>& picked, const std::vector<bool>& cut);

} // namespace velmo::ui
