#pragma once

// Adding a new timeline item at a time: the room test, the default length and the default
// fields of each lane. Pure functions; the editor commits what they plan.

#include "model/geometry.h"
#include "model/timeline_lane.h"

namespace velmo {

struct PlacementContext {
    double duration = 0;   // the recording's length
    bool still = false;    // a still take spans the whole recording
    Point focus{0.5, 0.5}; // focus point at the requested time
    AnnotationKind nextAnnotationKind = AnnotationKind::arrow;
};

struct ItemPlan {
    enum class Outcome {
        add,     // room from start to end
        refused, // inside an item, or under 0.5 s of room: the editor beeps
        nothing, // a sound clip: only a chosen file makes one
    };
    Outcome outcome = Outcome::refused;
    double start = 0;
    double end = 0;
};

// Where a new item of the lane requested at t would go. Freezes are placed by planFreeze.
ItemPlan planItem(const Edit& edit, TimelineLane lane, double t, const PlacementContext& context);

// Builds the lane's new item with its defaults over start…end, appends it and re-sorts the lane.
void insertNewItem(Edit& edit, TimelineLane lane, const Uuid& id, double start, double end,
                   const PlacementContext& context);

// A freeze at the playhead is refused when another lies less than 0.1 s away, and where the
// finished video would never hold it: inside a cut, or at the end of what is kept.
bool canPlaceFreeze(const Edit& edit, double playhead, double duration);
void insertFreeze(Edit& edit, const Uuid& id, double at);

// The annotation a new callout of this kind gets around the focus point.
Annotation newAnnotation(AnnotationKind kind, Point focus);

} // namespace velmo
