/*
 * Works out the look in force at a source time t: the camera layout and its blend, the style or
 * pair of styles, and how strong the dip around a cut is. For scenes, sections and speeds the
 * first covering item in list order wins. The methods are const and read the edit's lists afresh,
 * so an edit shows at the next call.
 */
#include "model/cards.h"
#include "model/edit.h"
#include "model/look_fields.h"
#include "model/time_map.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

constexpr double kSceneEase = 0.3;  // a camera scene eases in and out over this
constexpr double kStyleFade = 0.25; // half the cross-fade around a style-section boundary
constexpr double kJustBefore = 0.0001;

// The end is exclusive, so where two items meet at t the later one covers it.
template <class Item> const Item* firstCovering(const std::vector<Item>& items, double t) {
    for (const auto& item : items)
        if (item.start <= t && t < item.end) return &item;
    return nullptr;
}

} // namespace

// The distance to the nearer end drives the blend, so a 0.4 s scene peaks at ease(0.2 / 0.3).
CameraLayout Edit::cameraLayout(double t) const {
    if (const CamScene* scene = firstCovering(scenes, t))
        return {scene->layout,
                Cards::ease(std::min(scene->end - t, t - scene->start) / kSceneEase)};
    return {style.cam.layout, 0};
}

Style Edit::styled(double t) const {
    const StyleSection* section = firstCovering(sections, t);
    if (!section) return style;
    Style s = style;
    copyLookFields(section->look, s);
    return s;
}

// The mix runs from 0 at b - 0.25 through 0.5 at b towards 1 at b + 0.25. Since styled(b) already
// belongs to the far side, the near side is sampled just before b.
StylePair Edit::styles(double t) const {
    for (const auto& section : sections) {
        for (double b : {section.start, section.end}) {
            if (!(std::abs(b - t) < kStyleFade)) continue;
            Style before = styled(b - kJustBefore);
            Style after = styled(b);
            if (before == after) return {std::move(after), std::nullopt, 0};
            return {std::move(before), std::move(after), (t - b + kStyleFade) * 2};
        }
    }
    return {styled(t), std::nullopt, 0};
}

double Edit::cutDip(double t, double duration) const {
    if (!style.smoothCuts || blends(style.cutStyle)) return 0;
    double rate = 1;
    for (const auto& s : speeds) {
        if (s.start <= t && t < s.end) {
            rate = TimeMap::rate(s); // the rate the time map really plays at
            break;
        }
    }
    // The length is scaled into source seconds: at rate 2, a cutLength of 0.2 covers 0.4 s of
    // source on either side of the join.
    const double window = style.cutLength * rate;
    const auto ranges = kept(cuts, duration);
    double dip = 0;
    for (std::size_t k = 0; k + 1 < ranges.size(); ++k) {
        const double g = ranges[k].upper, h = ranges[k + 1].lower;
        if (g <= t && t < h) return 1; // ease(1)
        if (!(window > 0)) continue;   // no ramp around the join
        // Beyond the window this goes negative, and the max with dip discards it.
        double near = t < g ? 1 - (g - t) / window : 1 - (t - h) / window;
        dip = std::max(dip, near);
    }
    return Cards::ease(std::min(dip, 1.0));
}

} // namespace velmo
