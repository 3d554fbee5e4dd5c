#pragma once

// What the application shell needs of the take open in the editor: saving pending edits before
// the library shows or the program quits, undo and redo for the Edit menu, the export sheet and
// the take's folder for the Take menu, and change notices so menus re-check their enabling.
// The editor window's model implements it; tests use a fake.
//
// Threads: main thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmo::ui {

class OpenEditor {
public:
    virtual ~OpenEditor() = default;

    // Saves pending edits; false when the save failed (saveError() then says why).
    virtual bool flushEdits() = 0;
    virtual std::optional<std::string> saveError() const = 0;

    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;

    virtual void showExport() = 0;
    virtual std::filesystem::path folder() const = 0;

    // Called after every change of the model; the token stops the notices.
    virtual int observe(std::function<void()> changed) = 0;
    virtual void stopObserving(int token) = 0;
};

} // namespace velmo::ui
