#pragma once

// The header of the Look tab: the "Looks" menu (starters, saved looks, Delete) and "Save Look…"
// with its naming prompt. A look that cannot be written is reported; the list in memory keeps
// the change.
//
// Threads: main thread.

#include "ui/inspector/inspector_context.h"

class QMenu;
class QToolButton;

namespace velmo::ui {

QWidget* makeLooksHeader(InspectorContext& context);

// The "Looks" pull-down button with the palette symbol and an empty menu.
QToolButton* looksButton(QWidget* parent);

// Fills the looks menu from the starters and the saved looks, as it shows them.
void fillLooksMenu(InspectorContext& context, QMenu& menu);

// Opens the naming prompt over `over`; Save saves the current look under the typed name.
void askLookName(InspectorContext& context, QWidget* over);

} // namespace velmo::ui
