/*
 * Holds a fixed table of caption looks, each a name key paired with a function that overwrites
 * some fields of the style it is given. Because the other fields survive, the result depends on
 * the style before: Punchy followed by Classic still has size 1.2.
 */
#include "model/caption_presets.h"

#include "model/string_table.h"

namespace velmo {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::array<CaptionPreset, 5>& CaptionPreset::all() {
    // Each leaves show, top, accent, align, bold and outline (and any field it does not name)
    // as they are.
    static const std::array<CaptionPreset, 5> presets = {{
        {textKey("Classic"),
         [](CaptionStyle& s) {
             s.boxed = true;
             s.boxOpacity = 0.66;
             s.upper = false;
             s.highlight = false;
             s.ink = RGB{1, 1, 1};
         }},
        {textKey("Clean"),
         [](CaptionStyle& s) {
             // boxOpacity is left alone here, so a box switched on again later has its former
             // strength.
             s.boxed = false;
             s.upper = false;
             s.highlight = false;
             s.ink = RGB{1, 1, 1};
         }},
        {textKey("Punchy"),
         [](CaptionStyle& s) {
             s.boxed = false;
             s.upper = true;
             s.highlight = true;
             s.size = 1.2;
             s.mark = CaptionMark::colour;
             s.ink = RGB{1, 1, 1};
         }},
        {textKey("Block"),
         [](CaptionStyle& s) {
             s.boxed = true;
             s.boxOpacity = 0.8;
             s.upper = false;
             s.highlight = true;
             s.font = CaptionFace::rounded;
             s.motion = CaptionMotion::pop;
             s.mark = CaptionMark::block;
             s.ink = RGB{1, 1, 1};
         }},
        {textKey("Reveal"),
         [](CaptionStyle& s) {
             s.boxed = true;
             s.boxOpacity = 0.72;
             s.upper = false;
             s.highlight = true;
             s.motion = CaptionMotion::rise;
             s.mark = CaptionMark::reveal;
             s.ink = RGB{1, 1, 1};
         }},
    }};
    return presets;
}

} // namespace velmo
