/*
 * Finds the spoken word of a caption line by matching its text against its timed words, and
 * converts the caption types to and from JSON through their field lists.
 */
#include "model/caption_types.h"

#include "model/json.h"

namespace velmo {

std::optional<std::size_t> Caption::activeWord(double t) const {
    if (!words || words->empty()) return std::nullopt;
    // Pieces between plain spaces; runs of spaces make no empty pieces.
    std::size_t pieces = 0;
    bool inPiece = false;
    for (char c : text) {
        if (c == ' ')
            inPiece = false;
        else if (!inPiece) {
            inPiece = true;
            ++pieces;
        }
    }
    // An edit that keeps the number of words passes, so a corrected word keeps the timing of the
    // one it replaced.
    if (pieces != words->size()) return std::nullopt;
    // Scanning from the back finds the latest start, given words in time order: for starts 1.0,
    // 1.5 and 2.0, t = 1.7 gives index 1.
    for (std::size_t i = words->size(); i-- > 0;)
        if ((*words)[i].t <= t) return i;
    return std::nullopt;
}

Word Word::fromJson(const Json& j) {
    return json::readStrict<Word>(j);
}

Json Word::toJson() const {
    return json::writeFields(*this);
}

Transcript Transcript::fromJson(const Json& j) {
    return json::readStrict<Transcript>(j);
}

Json Transcript::toJson() const {
    return json::writeFields(*this);
}

Caption Caption::fromJson(const Json& j) {
    return json::readStrict<Caption>(j);
}

Json Caption::toJson() const {
    return json::writeFields(*this);
}

CaptionStyle CaptionStyle::fromJson(const Json& j) {
    return json::readLenient<CaptionStyle>(j);
}

Json CaptionStyle::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo
