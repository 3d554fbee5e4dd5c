#pragma once

// The transcript a take's title, summary and chapters are drafted from: the words the edit keeps,
// each stamped with its time in the finished video, so drafted chapters can point at real times.

#include "model/caption_types.h"
#include "model/time_map.h"
#include "model/timeline_items.h"

#include <cstddef>
#include <string>
#include <vector>

namespace velmo {

// How much transcript, in user-perceived characters, one draft may read.
constexpr std::size_t kDraftTranscriptLimit = 8000;

// "0:00: So 0:00: today 0:01: we": every word whose start lies in no cut (start included, end
// excluded), stamped "m:ss: " with its start mapped by `finished`; empty when no word is kept.
std::string stampedTranscript(const std::vector<Word>& words, const std::vector<Cut>& cuts,
                              const TimeMap& finished);

// The part of the stamped transcript a draft reads: its first kDraftTranscriptLimit characters,
// which may end inside a word or a stamp.
std::string draftTranscript(const std::vector<Word>& words, const std::vector<Cut>& cuts,
                            const TimeMap& finished);

} // namespace velmo
