#pragma once

// Cutting and restoring stretches of source time, splitting items at a time, and the time span
// of a run of transcript words. Pure functions on values; any thread.

#include "model/caption_types.h"
#include "model/edit.h"

#include <utility>
#include <vector>

namespace velmo {

// The cut list with a…b removed as well: cuts touching or overlapping the stretch merge with it
// into one new cut (a new id); untouched cuts keep theirs. Under 0.05 s (or NaN) changes nothing.
std::vector<Cut> cutStretch(const std::vector<Cut>& cuts, double a, double b);

// The cut list with a…b no longer removed. Only true overlaps count; a left remainder keeps the
// cut's id, a right remainder gets a new one; remainders under 0.05 s disappear. Not re-sorted.
// b before a (or NaN) restores nothing.
std::vector<Cut> uncutStretch(const std::vector<Cut>& cuts, double a, double b);

// The edit with the first item of each splittable lane (zooms, masks, scenes, speeds,
// annotations, sections) that leaves 0.5 s on both sides of t split in two there.
Edit splitEdit(const Edit& edit, double t);

// The source span (from, to) that words lower…upper occupy, reaching 0.08 s past them on each
// side but never into the neighbouring words, before 0 or past the duration. Absent for a range
// outside the list.
std::optional<std::pair<double, double>> wordSpan(const std::vector<Word>& words, std::size_t lower,
                                                  std::size_t upper, double duration);

} // namespace velmo
