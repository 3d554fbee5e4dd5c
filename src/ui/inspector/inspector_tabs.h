#pragma once

// The inspector's five tabs and the tab each kind of selected item is edited in. Pure.

#include "editor/editor_selection.h"
#include "model/string_table.h"

#include <array>
#include <optional>

namespace velmo::ui {

enum InspectorTab : int { lookTab = 0, motionTab = 1, drawTab = 2, textTab = 3, mediaTab = 4 };

inline constexpr std::array<const char*, 5> kTabTitles = {
    textKey("Look"), textKey("Motion"), textKey("Draw"), textKey("Text"), textKey("Media")};

// The tab that edits the selection; nothing when nothing is selected (the tab stays).
std::optional<int> tabFor(const std::optional<EditorSelection>& selection);

// Any value outside 0…3 shows the Media tab.
int shownTab(int tab);

} // namespace velmo::ui
