// Which key press is which editor command.

#include "ui/editor/editor_keys.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using ui::EditorCommand;

// Feeds a table of key presses to editorKeyCommand and compares each result with the expected
// optional command. Arrows, Home, End and Escape carry a key code that identifies them, while the
// Key_unknown row shows that typed text alone must be enough: "z" gives addZoom. The Ctrl+X row
// passes the plain text "x", so the modifier itself has to block the match, whereas KeypadModifier
// must not block one.
TEST(EditorKeys, TheKeyTableMatchesKeysOnly) {
    struct Case {
        int key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
        bool repeat;
        // An empty optional means the press is no editor command, so the caller can leave it to
        // others.
        std::optional<EditorCommand> expected;
    } cases[] = {
        {Qt::Key_Space, " ", {}, false, EditorCommand::playPause},
        {Qt::Key_Left, "", {}, false, EditorCommand::back},
        {Qt::Key_Right, "", {}, true, EditorCommand::forward}, // arrows repeat
        {Qt::Key_Home, "", {}, false, EditorCommand::toStart},
        {Qt::Key_End, "", {}, false, EditorCommand::toEnd},
        {Qt::Key_Backspace, "\b", {}, false, EditorCommand::deleteItem},
        {Qt::Key_Delete, "", {}, false, EditorCommand::deleteItem},
        {Qt::Key_Escape, "\x1b", {}, false, EditorCommand::deselect},
        {Qt::Key_Z, "z", {}, false, EditorCommand::addZoom},
        {Qt::Key_X, "x", {}, false, EditorCommand::addCut},
        {Qt::Key_M, "m", {}, false, EditorCommand::addMask},
        {Qt::Key_A, "a", {}, false, EditorCommand::addArrow},
        {Qt::Key_T, "t", {}, false, EditorCommand::addText},
        {Qt::Key_F, "f", {}, false, EditorCommand::addFreeze},
        {Qt::Key_S, "s", {}, false, EditorCommand::split},
        {Qt::Key_BracketLeft, "[", {}, false, EditorCommand::trimStart},
        {Qt::Key_BracketRight, "]", {}, false, EditorCommand::trimEnd},
        // Held keys other than the arrows act once.
        {Qt::Key_Z, "z", {}, true, std::nullopt},
        {Qt::Key_Space, " ", {}, true, std::nullopt},
        // Menu shortcuts pass on.
        {Qt::Key_S, "\x13", Qt::ControlModifier, false, std::nullopt},
        {Qt::Key_X, "x", Qt::ControlModifier, false, std::nullopt},
        {Qt::Key_A, "a", Qt::ControlModifier, false, std::nullopt},
        {Qt::Key_Z, "z", Qt::AltModifier, false, std::nullopt},
        {Qt::Key_Left, "", Qt::MetaModifier, false, std::nullopt},
        // Shift changes the character: no command.
        {Qt::Key_Z, "Z", Qt::ShiftModifier, false, std::nullopt},
        {Qt::Key_BraceLeft, "{", Qt::ShiftModifier, false, std::nullopt},
        // A keypad or layout that types the character still matches.
        {Qt::Key_unknown, "z", Qt::KeypadModifier, false, EditorCommand::addZoom},
        {Qt::Key_Q, "q", {}, false, std::nullopt},
    };
    // fromLatin1 turns each byte into the character of the same value, so "\x13" and "\x1b" arrive
    // as control characters. EXPECT lets later rows run after a failure, and the message names the
    // row by key code and text.
    for (const auto& c : cases)
        EXPECT_EQ(ui::editorKeyCommand(c.key, QString::fromLatin1(c.text), c.modifiers, c.repeat),
                  c.expected)
            << c.key << " '" << c.text << "'";
}

} // namespace
} // namespace velmo::test
