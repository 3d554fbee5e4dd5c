#pragma once

// The editor's single-key commands: which key press means which command, and running a command
// on the open take at the playhead. A press with Ctrl, Alt or Super held is no command, so the
// menu shortcuts (Ctrl+S, Ctrl+X, Ctrl+A…) never split, cut or add; a held key repeats only the
// arrows.
//
// Threads: main thread (the model's).

#include <QString>
#include <Qt>
#include <optional>

class QWidget;

namespace velmo {
class EditorModel;
}

namespace velmo::ui {

enum class EditorCommand {
    playPause,
    back,       // one second earlier
    forward,    // one second later
    toStart,    // the take's start
    toEnd,      // the take's end
    deleteItem, // the selected item
    deselect,
    addZoom,
    addCut,
    addMask,
    addArrow,
    addText,
    addFreeze,
    split,
    trimStart,
    trimEnd,
};

// The command of a key press: its key, the text it types, the modifiers held and whether it is
// an automatic repeat.
std::optional<EditorCommand> editorKeyCommand(int key, const QString& text,
                                              Qt::KeyboardModifiers modifiers, bool autoRepeat);

// Whether the focused control keeps a key for itself rather than letting it run an editor
// command: a field that takes typing keeps every key; a slider, spin box, list or pop-up keeps
// the arrows, Home, End and the page keys, which move its value or its current row.
bool focusedControlKeepsKey(const QWidget& focused, int key);

// Runs a command at the playhead.
void runEditorCommand(EditorModel& model, EditorCommand command);

} // namespace velmo::ui
