#pragma once

// The one state object of the window application: what the main window shows, the take list
// and its size, the alerts' texts, and the recorder. Views observe its signals and re-read the
// values; they change takes or the recorder only through its actions.
//
// Threads: made, used and destroyed on the main thread. Work it starts elsewhere (the library
// size, launch recovery) posts its result back through the main loop and lands only while the
// state is alive; a size result lands only when no newer reload has started since.

#include "model/project.h"
#include "model/string_table.h"
#include "model/style.h"
#include "ui/shell/open_editor.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo {
class MainLoop;
class Recorder;
class Settings;
} // namespace velmo

namespace velmo::ui {

class AppState : public QObject {
    Q_OBJECT
public:
    // What the main window shows: the library, or the editor of one take. Two editor screens
    // are the same only when they hold the very same editor.
    struct Screen {
        std::shared_ptr<OpenEditor> editor; // none: the library
        bool isHome() const { return !editor; }
        bool operator==(const Screen& o) const { return editor == o.editor; }
    };

    struct Services {
        MainLoop& loop;
        Settings& settings;
        std::filesystem::path library;
        Recorder* recorder = nullptr; // none when this desktop offers no capture
        // Reads a movie's facts for launch recovery; recovery is skipped without one.
        Project::MovieProbe probe;
        // The first edit of a recovered take.
        Project::InitialEdit initialEdit;
        // Bytes of a take folder; Project::size unless a test replaces it.
        std::function<std::int64_t(const std::filesystem::path&)> folderSize;
    };

    // Start-up: fills the take list, starts adding up its size and the launch recovery.
    explicit AppState(Services services);
    ~AppState() override;

    // The live state, or null.
    static AppState* current();

    const Screen& screen() const { return screen_; }
    void setScreen(Screen screen);
    bool showCapture() const { return showCapture_; }
    void setShowCapture(bool on);
    bool showPermissions() const { return showPermissions_; }
    void setShowPermissions(bool on);
    bool importing() const { return importing_; }
    void setImporting(bool on);
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> text);
    // The notice alert's message, and its title saying what the notice is about.
    const std::optional<std::string>& notice() const { return notice_; }
    const std::string& noticeTitle() const { return noticeTitle_; }
    void setNotice(std::optional<std::string> text,
                   std::string title = untranslated("Brisora Recorder"));
    const std::optional<std::string>& automating() const { return automating_; }
    void setAutomating(std::optional<std::string> text);
    const std::vector<Project::Ptr>& projects() const { return projects_; }
    // The library's folders whose project.json can't be read, and why, as the last reload found.
    const std::vector<Project::Unreadable>& unreadableTakes() const { return unreadable_; }
    std::int64_t librarySize() const { return librarySize_; }

    Recorder* recorder() const { return services_.recorder; }
    Settings& settings() const { return services_.settings; }
    MainLoop& loop() const { return services_.loop; }
    const std::filesystem::path& library() const { return services_.library; }

    // The main window, once it is shown (the recording actions hide it and bring it back).
    QWidget* window() const { return window_; }
    void setWindow(QWidget* window) { window_ = window; }

    // The look new takes start from (velmo.style); the default look when nothing readable is
    // stored. Writing a look that can't be encoded removes the key.
    Style lastStyle() const;
    void setLastStyle(const Style& style);

    // Reads the take list again as a whole and starts adding up its size off the main thread.
    void reloadProjects();

    // A recording ended with a problem: shows its sentence and the take it kept, if any.
    void finishedRecording(std::exception_ptr error);

signals:
    // Any published value changed; views re-read what they show.
    void changed();
    void screenChanged();
    void showCaptureChanged();
    void showPermissionsChanged();
    void errorChanged();
    void noticeChanged();
    void automatingChanged();
    void importingChanged();
    void projectsChanged();
    void librarySizeChanged();

private:
    void startRecovery();
    void recovered(const Project::RecoveryResult& result);

    Services services_;
    Screen screen_;
    int editorToken_ = 0; // forwarding of the open editor's change notices
    bool showCapture_ = false;
    bool showPermissions_ = false;
    bool importing_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    std::string noticeTitle_;
    std::optional<std::string> automating_;
    std::vector<Project::Ptr> projects_;
    std::vector<Project::Unreadable> unreadable_;
    std::int64_t librarySize_ = 0;
    std::uint64_t sizeGeneration_ = 0;
    QPointer<QWidget> window_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo::ui
