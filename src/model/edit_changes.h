#pragma once

// The fixed changes the editor's views commit, as functions on an Edit. Index-addressed changes
// check the index and change nothing when it is stale. Pure; any thread.

#include "model/edit.h"
#include "model/geometry.h"

#include <vector>

namespace velmo {

// A rectangle in picture fractions kept inside the picture: width and height 0.02…1, then the
// origin moved back inside (never shrunk). A negative size is turned round first.
Rect clampedRect(Rect r);

// The rectangle two dragged corner points span, through clampedRect; each coordinate is first
// limited to 0…1.
Rect maskRectBetween(Point a, Point b);

// Picture fraction limited to 0…1; below 0 or NaN gives 0.
double unitLimited(double v);

// A zoom's focus pinned to the point, clamped to the picture.
void pinZoom(Edit& edit, std::size_t index, Point point);

// Optional switches are written as yes or absent, never no.
inline std::optional<bool> switchValue(bool on) {
    return on ? std::optional<bool>(true) : std::nullopt;
}

// The mute button beside a volume: silent volumes come back at full, others go silent.
inline double muteToggled(double volume) {
    return volume == 0 ? 1.0 : 0.0;
}

// A new title or end card with the suggested title.
Card newCard(const std::string& title);

// A camera corner replaces any dragged position.
void setCameraCorner(Edit& edit, CamCorner corner);

// Moves the logo; without a logo nothing changes.
void setLogoCorner(Edit& edit, CamCorner corner);

void setAnnotationMotion(Edit& edit, std::size_t index, TextMotion motion);

// Changes one item of a list addressed by index; a stale index changes nothing.
template <class Item, class Change>
void changeAt(std::vector<Item>& items, std::size_t index, Change&& change) {
    if (index < items.size()) change(items[index]);
}

// The frame border takes the picked colour and its opacity.
void setBorderColor(Edit& edit, RGB color, double alpha);

// The picture background again, when the style still names its picture.
void reuseBackgroundImage(Edit& edit);

// The crop that hides the desktop's bars the take was recorded with; none recorded: no change.
void hideDesktopBars(Edit& edit, const std::optional<Insets>& bars);

// The times a dragged block snaps to: 0, the duration, the playhead, then each item's start
// and end (lane by lane, freezes excepted) other than the dragged item's. Unsorted.
std::vector<double> snapPoints(const Edit& edit, double duration, double playhead,
                               const Uuid& except);

} // namespace velmo
