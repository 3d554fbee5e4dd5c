/*
 * Translates key presses into editor commands and carries those out on the model. The three
 * functions do not call one another: the caller asks whether the focused control keeps the key,
 * maps the key to a command and runs it. Only runEditorCommand touches the model; the other two
 * just answer from their arguments.
 */
#include "ui/editor/editor_keys.h"

#include "editor/editor_model.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QWidget>

namespace velmo::ui {

std::optional<EditorCommand> editorKeyCommand(int key, const QString& text,
                                              Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    // Without this, Ctrl+Left would step back like a plain Left. Shift is let through, so
    // Shift+Left still steps.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;
    std::optional<EditorCommand> command;
    switch (key) {
    case Qt::Key_Space:
        command = EditorCommand::playPause;
        break;
    case Qt::Key_Left:
        command = EditorCommand::back;
        break;
    case Qt::Key_Right:
        command = EditorCommand::forward;
        break;
    case Qt::Key_Home:
        command = EditorCommand::toStart;
        break;
    case Qt::Key_End:
        command = EditorCommand::toEnd;
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        command = EditorCommand::deleteItem;
        break;
    case Qt::Key_Escape:
        command = EditorCommand::deselect;
        break;
    default:
        break;
    }
    // Letters by the character they type, so a shifted "Z" or a "{" is no command.
    if (!command && text.size() == 1) {
        // Named keys were matched first, so this sees only keys that found no command there. Text
        // that is empty or longer than one character never gets here.
        switch (text.at(0).unicode()) {
        case 'z':
            command = EditorCommand::addZoom;
            break;
        case 'x':
            command = EditorCommand::addCut;
            break;
        case 'm':
            command = EditorCommand::addMask;
            break;
        case 'a':
            command = EditorCommand::addArrow;
            break;
        case 't':
            command = EditorCommand::addText;
            break;
        case 'f':
            command = EditorCommand::addFreeze;
            break;
        case 's':
            command = EditorCommand::split;
            break;
        case '[':
            command = EditorCommand::trimStart;
            break;
        case ']':
            command = EditorCommand::trimEnd;
            break;
        default:
            break;
        }
    }
    // Only the two steps may repeat while a key is held. Otherwise a held Space would switch
    // between play and pause over and over, and a held "s" would keep splitting.
    if (command && autoRepeat && *command != EditorCommand::back &&
        *command != EditorCommand::forward)
        return std::nullopt;
    return command;
}

bool focusedControlKeepsKey(const QWidget& focused, int key) {
    // Widgets that take text input have this attribute, so they keep every key: "z" or Delete in a
    // text field must edit the text and not the take.
    if (focused.testAttribute(Qt::WA_InputMethodEnabled)) return true;
    // Other controls keep at most the keys that move a value or a selection. Space and letters are
    // given up, so they work as commands even with a slider focused.
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        break;
    default:
        return false;
    }
    // The cast gives null for any other class, so a focused button, say, does not keep the arrow
    // keys.
    return qobject_cast<const QAbstractSlider*>(&focused) ||
           qobject_cast<const QAbstractSpinBox*>(&focused) ||
           qobject_cast<const QAbstractItemView*>(&focused) ||
           qobject_cast<const QComboBox*>(&focused);
}

void runEditorCommand(EditorModel& model, EditorCommand command) {
    // Read once before anything changes, so that steps and added items start from the playhead as
    // it was when the command came.
    const double at = model.time();
    auto add = [&](TimelineLane lane) { model.add(lane, at); };
    switch (command) {
    case EditorCommand::playPause:
        if (model.playing())
            model.pause();
        else
            model.play();
        break;
    case EditorCommand::back:
        model.seek(at - 1);
        break;
    case EditorCommand::forward:
        model.seek(at + 1);
        break;
    case EditorCommand::toStart:
        model.seek(0);
        break;
    case EditorCommand::toEnd:
        model.seek(model.project().recording.duration);
        break;
    case EditorCommand::deleteItem:
        model.deleteSelection();
        break;
    case EditorCommand::deselect:
        model.setSelection(std::nullopt);
        break;
    case EditorCommand::addZoom:
        add(TimelineLane::zoom);
        break;
    case EditorCommand::addCut:
        add(TimelineLane::cut);
        break;
    case EditorCommand::addMask:
        add(TimelineLane::mask);
        break;
    case EditorCommand::addArrow:
        // The kind has to be set before the add: arrows and texts share one lane, and the add is
        // told only the lane and the time.
        model.setNextAnnotationKind(AnnotationKind::arrow);
        add(TimelineLane::annotation);
        break;
    case EditorCommand::addText:
        model.setNextAnnotationKind(AnnotationKind::text);
        add(TimelineLane::annotation);
        break;
    case EditorCommand::addFreeze:
        model.addFreeze();
        break;
    case EditorCommand::split:
        model.split();
        break;
    case EditorCommand::trimStart:
        model.trimStart();
        break;
    case EditorCommand::trimEnd:
        model.trimEnd();
        break;
    }
}

} // namespace velmo::ui
