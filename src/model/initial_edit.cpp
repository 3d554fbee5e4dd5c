/*
 * Works out the screen edges to leave out, then gives them to both the automatic zooms and the
 * crop.
 */
#include "model/initial_edit.h"

#include "model/auto_zoom.h"

#include <algorithm>

namespace velmo {

Edit initialEdit(const Recording& recording, const Style& style) {
    Insets edges; // nothing to keep out without system bars
    if (recording.osInsets) {
        const Insets& s = *recording.osInsets;
        const Insets bars = AutoZoom::popupBars(recording.activity);
        edges.l = std::max(s.l, bars.l);
        edges.r = std::max(s.r, bars.r);
        edges.t = s.t;
        edges.b = std::max(s.b, bars.b);
    }
    Edit edit;
    edit.zooms = AutoZoom::zooms(recording, edges);
    edit.style = style;
    // Must follow the style's assignment, which would otherwise overwrite the crop with the
    // style's own.
    edit.style.crop = edges;
    return edit;
}

} // namespace velmo
