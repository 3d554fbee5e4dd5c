#pragma once

// The section builders of the inspector's tabs. Each adds its rows to a tab's column; rows read
// the model when the panel refreshes.

#include "ui/inspector/inspector_context.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace velmo::ui {

class RowColumn;

// Look tab: the whole look, or the editor of the selected style section.
void buildLookTab(InspectorContext& context, RowColumn& column);
// Parts of the whole look, each in its own folding section (look_tab.cpp places them).
void buildFrame(InspectorContext& context, RowColumn& column);
void buildCursor(InspectorContext& context, RowColumn& column);
void buildGrade(InspectorContext& context, RowColumn& column);
void buildLogo(InspectorContext& context, RowColumn& column);
void buildCrop(InspectorContext& context, RowColumn& column);
// The editor of the selected style section (shown instead of the whole look).
QWidget* makeSectionEditor(InspectorContext& context, QWidget* parent);

// The frame kinds as people see them (shared by the frame section and the section editor).
const std::vector<std::pair<ScreenFrame, QString>>& frameChoices();
// A smoothing preset is lit while the smoothing is within 0.01 of it.
bool smoothingLit(double smoothing, double preset);
// The "Hide top bar & panels" button is offered while the crop differs from the bars recorded.
bool offersBarCrop(const std::optional<Insets>& bars, const Insets& crop);

// Motion tab: the selected speed change, freeze or zoom, automatic zooms and cuts.
void buildMotionTab(InspectorContext& context, RowColumn& column);
// Draw tab: callouts and masks.
void buildDrawTab(InspectorContext& context, RowColumn& column);
// Text tab: the text screens (above the cards).
void buildTextScreens(InspectorContext& context, RowColumn& column);
// Media tab: the camera, then the sound desk.
void buildMediaTab(InspectorContext& context, RowColumn& column);

// Text tab: the title card, the end card and their transition.
void buildCards(InspectorContext& context, RowColumn& column);
// Text tab: the captions made from the voice (below the cards).
void buildCaptions(InspectorContext& context, RowColumn& column);

} // namespace velmo::ui
