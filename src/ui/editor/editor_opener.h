#pragma once

// Builds the editor of a take for the window application: the editor model on the real preview
// player (sound through the sound server, or the plain clock without one) and the desktop host,
// handed to the shell as its OpenEditor.
//
// Threads: main thread; the build itself runs on a worker and ends on the main loop.

#include "editor/editor_host.h"
#include "model/project.h"
#include "platform/process/main_loop.h"

#include <exception>
#include <functional>
#include <memory>

namespace velmo::ui {

class AppState;
class OpenEditor;

class EditorOpener {
public:
    using Opened = std::function<void(std::shared_ptr<OpenEditor>, std::exception_ptr)>;

    EditorOpener(AppState& app, MainLoop& loop);
    ~EditorOpener();

    void open(Project::Ptr take, Opened done);

private:
    MainLoop& loop_;
    std::unique_ptr<EditorHost> host_;
};

} // namespace velmo::ui
