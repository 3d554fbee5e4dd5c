/*
 * Maps each kind of timed item to its model lane, title, ink and labelled blocks. The functions
 * that read an edit turn the kind into a lane and run a generic lambda on that lane's list through
 * withLane; overloads of itemLabel then pick the text for the item type. Names are kept as
 * untranslated keys until a label is built, while lane titles leave here as keys for the caller to
 * translate.
 */
#include "ui/timeline/segment_lane.h"

#include "model/string_table.h"
#include "render/scene/backgrounds.h"
#include "ui/kit/i18n.h"

namespace velmo::ui {
namespace {

std::string printed(const char* format, double value) {
    return numberText(format, value).toStdString();
}

// Returns a key, which itemLabel translates. The return after the switch covers a value outside
// the enum, as in the other name functions here.
const char* layoutName(CamLayout layout) {
    switch (layout) {
    case CamLayout::bubble:
        return textKey("Bubble");
    case CamLayout::fullscreen:
        return textKey("Full");
    case CamLayout::split:
        return textKey("Split");
    case CamLayout::floating:
        return textKey("Float");
    case CamLayout::hidden:
        return textKey("Off");
    }
    return textKey("Bubble");
}

const char* annotationName(AnnotationKind kind) {
    switch (kind) {
    case AnnotationKind::text:
        return textKey("Text");
    case AnnotationKind::arrow:
        return textKey("Arrow");
    case AnnotationKind::box:
        return textKey("Box");
    case AnnotationKind::circle:
        return textKey("Circle");
    case AnnotationKind::highlight:
        return textKey("Highlight");
    case AnnotationKind::image:
        return textKey("Image");
    }
    return textKey("Text");
}

const char* maskName(MaskKind kind) {
    switch (kind) {
    case MaskKind::blur:
        return textKey("Blur");
    case MaskKind::pixelate:
        return textKey("Pixelate");
    case MaskKind::solid:
        return textKey("Solid");
    case MaskKind::highlight:
        return textKey("Highlight");
    }
    return textKey("Blur");
}

// A pinned zoom of scale 2 reads "2.0× · pinned" in English. An unset spotlight counts as off.
std::string itemLabel(const Zoom& z) {
    std::string label = printed("%.1f×", z.scale);
    if (z.pinned) label += " · " + localized("pinned");
    if (z.spotlight.value_or(false)) label += " · " + localized("spotlight");
    return label;
}
std::string itemLabel(const Cut&) {
    return localized("Cut");
}
std::string itemLabel(const Speed& s) {
    // %g drops trailing zeros, so a rate of 2 reads "2×" and 1.5 reads "1.5×".
    return printed("%g×", s.rate) + (s.mute ? " · " + localized("muted") : "");
}
std::string itemLabel(const CamScene& s) {
    return localized(layoutName(s.layout));
}
std::string itemLabel(const SoundClip& s) {
    return s.title;
}
std::string itemLabel(const Annotation& a) {
    std::string label = localized(annotationName(a.kind));
    // The item's own text is added as it is, untranslated; when it is empty the separator is left
    // out too.
    if (!a.text.empty()) label += " · " + a.text;
    return label;
}
std::string itemLabel(const Mask& m) {
    return localized(maskName(m.kind));
}
std::string itemLabel(const Caption& c) {
    return c.text;
}
std::string itemLabel(const TextScreen& s) {
    return s.title;
}
std::string itemLabel(const StyleSection& s) {
    // A section is named after its background when that is a known preset; find gives null for
    // others, which fall back to "Style".
    if (const auto* preset = Backgrounds::find(s.look.background)) return localized(preset->name);
    return localized("Style");
}
// No Kind maps to a lane of freezes, so no block gets this empty label. The overload lets the
// generic lambdas below be instantiated for a list of freezes as well.
std::string itemLabel(const Freeze&) {
    return {};
}

} // namespace

// The one link between kinds and model lanes: selection(), visible(), segs() and label() all go
// through it, so a block and its selection name the same lane.
TimelineLane SegmentLane::lane(Kind kind) {
    switch (kind) {
    case Kind::section:
        return TimelineLane::section;
    case Kind::screen:
        return TimelineLane::screen;
    case Kind::zoom:
        return TimelineLane::zoom;
    case Kind::cut:
        return TimelineLane::cut;
    case Kind::speed:
        return TimelineLane::speed;
    case Kind::scene:
        return TimelineLane::scene;
    case Kind::sound:
        return TimelineLane::sound;
    case Kind::annotation:
        return TimelineLane::annotation;
    case Kind::mask:
        return TimelineLane::mask;
    case Kind::caption:
        return TimelineLane::caption;
    }
    return TimelineLane::zoom;
}

// The result is a key, not display text; LaneTitles::title passes it through i18n. A value outside
// the enum gives an empty string, never null.
const char* SegmentLane::title(Kind kind) {
    switch (kind) {
    case Kind::section:
        return textKey("Style");
    case Kind::screen:
        return textKey("Text");
    case Kind::zoom:
        return textKey("Zoom");
    case Kind::cut:
        return textKey("Cut");
    case Kind::speed:
        return textKey("Speed");
    case Kind::scene:
        return textKey("Camera");
    case Kind::sound:
        return textKey("Sound");
    case Kind::annotation:
        return textKey("Draw");
    case Kind::mask:
        return textKey("Mask");
    case Kind::caption:
        return textKey("Captions");
    }
    return "";
}

std::uint32_t SegmentLane::ink(Kind kind) {
    switch (kind) {
    case Kind::section:
        return 0x3F2470;
    case Kind::screen:
        return 0x5A3208;
    case Kind::zoom:
        return 0x704900;
    case Kind::cut:
        return 0x8A2820;
    case Kind::speed:
        return 0x1D4A6B;
    case Kind::scene:
        return 0x2F5A1C;
    case Kind::sound:
    case Kind::caption:
        return 0x0D4F48;
    case Kind::annotation:
        return 0x6B1D4D;
    case Kind::mask:
        return 0x2C2A7A;
    }
    return 0;
}

// Walking kAll, and not the edit, is what gives the result its top-to-bottom order.
std::vector<SegmentLane::Kind> SegmentLane::visible(const Edit& edit) {
    std::vector<Kind> shown;
    for (Kind kind : kAll) {
        // The lambda is generic because the lanes' lists hold different item types.
        const bool items =
            withLane(edit, lane(kind), [](const auto& list) { return !list.empty(); });
        // An edit with one freeze and no speed items still gets a Speed lane, as the freeze
        // markers have no lane of their own.
        if (items || (kind == Kind::speed && !edit.freezes.empty())) shown.push_back(kind);
    }
    return shown;
}

// Blocks keep the positions of their items in the edit's list. LaneIndex takes that order as the
// painting order, and label() accepts the same index.
std::vector<SegmentLane::Seg> SegmentLane::segs(const Edit& edit, Kind kind) {
    return withLane(edit, lane(kind), [](const auto& list) {
        std::vector<Seg> out;
        out.reserve(list.size());
        for (const auto& item : list) {
            const auto [start, end] = itemRange(item);
            out.push_back(Seg{item.id, start, end, itemLabel(item)});
        }
        return out;
    });
}

// Builds one label without making the whole lane's blocks. The index is checked here, so one left
// over from a longer list gives an empty string.
std::string SegmentLane::label(const Edit& edit, Kind kind, std::size_t index) {
    return withLane(edit, lane(kind), [index](const auto& list) {
        return index < list.size() ? itemLabel(list[index]) : std::string();
    });
}

} // namespace velmo::ui
