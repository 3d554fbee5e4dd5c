/*
 * Sorts the lanes of the timeline by the inspector tab that edits them, and turns a stray tab
 * number into one that exists.
 */
#include "ui/inspector/inspector_tabs.h"

namespace velmo::ui {

std::optional<int> tabFor(const std::optional<EditorSelection>& selection) {
    if (!selection) return std::nullopt;
    switch (selection->lane) {
    case TimelineLane::zoom:
    case TimelineLane::cut:
    case TimelineLane::speed:
    case TimelineLane::freeze:
        return motionTab;
    case TimelineLane::mask:
    case TimelineLane::annotation:
        return drawTab;
    case TimelineLane::caption:
    case TimelineLane::screen:
        return textTab;
    case TimelineLane::scene:
    case TimelineLane::sound:
        return mediaTab;
    case TimelineLane::section:
        return lookTab;
    }
    // A lane without a case above leaves the tab alone.
    return std::nullopt;
}

int shownTab(int tab) {
    // 3 stays the Text tab, while -1 or 7 becomes Media (4).
    return tab >= lookTab && tab <= textTab ? tab : mediaTab;
}

} // namespace velmo::ui
