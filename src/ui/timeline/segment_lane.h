#pragma once

// The item lanes of the timeline: the ten kinds of timed items with their titles, ink colours
// and selection cases, which lanes show, and the labelled blocks of a lane. Pure values; the
// timeline canvas paints them.
//
// Threads: any (no shared state).

#include "editor/editor_selection.h"
#include "model/edit.h"
#include "model/uuid.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmo::ui {

struct SegmentLane {
    enum class Kind { section, screen, zoom, cut, speed, scene, sound, annotation, mask, caption };

    // Every kind, in lane order top to bottom.
    static constexpr std::array<Kind, 10> kAll = {
        Kind::section, Kind::screen, Kind::zoom,       Kind::cut,  Kind::speed,
        Kind::scene,   Kind::sound,  Kind::annotation, Kind::mask, Kind::caption};

    // One block: the item's identity and range, and its label.
    struct Seg {
        Uuid id;
        double start = 0;
        double end = 0;
        std::string label;
        bool operator==(const Seg&) const = default;
    };

    static TimelineLane lane(Kind kind);
    static EditorSelection selection(Kind kind, const Uuid& id) { return {lane(kind), id}; }
    // The lane's title in the title column.
    static const char* title(Kind kind);
    // The label colour on light backgrounds, 0xRRGGBB.
    static std::uint32_t ink(Kind kind);
    // The kinds shown when empty lanes are hidden: those with items, in lane order; the Speed
    // lane also while a freeze exists (its markers lie on it).
    static std::vector<Kind> visible(const Edit& edit);
    // The blocks of a kind, in list order.
    static std::vector<Seg> segs(const Edit& edit, Kind kind);
    // The label of one item of the kind's list; empty for an index out of range.
    static std::string label(const Edit& edit, Kind kind, std::size_t index);
};

} // namespace velmo::ui
