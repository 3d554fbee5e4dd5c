// The Text tab's captions, below the cards.

#include "ui/captions/captions_panel.h"
#include "ui/inspector/row_column.h"
#include "ui/inspector/sections.h"

namespace velmo::ui {

void buildCaptions(InspectorContext& c, RowColumn& column) {
    auto* panel = new CaptionsPanel(c.model().shared_from_this(), c.services.settings,
                                    c.services.captionLocales);
    column.add(panel, [panel] { panel->refresh(); });
}

} // namespace velmo::ui
