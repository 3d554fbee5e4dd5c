/*
 * Merges two edits against their common base by writing all three to JSON, choosing each top-level
 * key separately and reading the result back as one Edit. The title and metadata go through the
 * same choice, and all choices share one conflict flag.
 */
#include "model/take_merge.h"

#include "model/json.h"

namespace velmo {

namespace {

// One part: whichever side changed it, theirs when both did.
template <class T> const T& pick(const T& base, const T& ours, const T& theirs, bool& conflicted) {
    if (theirs == base) return ours;
    // The same change on both sides is no conflict: base 1, ours 2, theirs 2 gives 2 and leaves
    // the flag alone.
    if (!(ours == base) && !(ours == theirs)) conflicted = true;
    return theirs;
}

} // namespace

TakeMerge mergeTake(const ProjectFile& base, const ProjectFile& ours, const ProjectFile& theirs) {
    TakeMerge out;
    const Json b = json::write(base.edit);
    const Json o = json::write(ours.edit);
    const Json t = json::write(theirs.edit);
    // Stands for a key a document lacks, so adding or removing a part compares as a change. It
    // must outlive the references `part` returns.
    const Json none;
    auto part = [&none](const Json& doc, const std::string& key) -> const Json& {
        auto it = doc.find(key);
        return it == doc.end() ? none : *it;
    };
    Json merged = Json::object();
    auto add = [&](const std::string& key) {
        if (merged.contains(key)) return;
        const Json& chosen = pick(part(b, key), part(o, key), part(t, key), out.conflicted);
        // A part the chosen side lacks stays out of the merged object.
        if (!chosen.is_null()) merged[key] = chosen;
    };
    for (const auto& doc : {&t, &o, &b})
        for (auto it = doc->begin(); it != doc->end(); ++it)
            add(it.key());
    out.edit = json::read<Edit>(merged);
    out.title = pick(base.title, ours.title, theirs.title, out.conflicted);
    out.metadata = pick(base.metadata, ours.metadata, theirs.metadata, out.conflicted);
    return out;
}

} // namespace velmo
