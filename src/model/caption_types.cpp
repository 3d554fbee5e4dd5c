#include "model/caption_types.h"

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
    if (pieces != words->size()) return std::nullopt;
    for (std::size_t i = words->size(); i-- > 0;)
        if ((*words)[i].t <= t) return i;
    return std::nullopt;
}

} // namespace velmo
