#pragma once

// The settings window: interface language, recording countdown, frame rate and the bar at the
// top of the screen, the after-recording automation, velmo:// links and the command-line tool,
// updates, the library folder and the screen permission. Every value lives in the settings
// store; nothing is written until the user changes a control.
//
// Threads: main thread.

#include "model/automation.h"
#include "platform/capture/setup_checks.h"
#include "ui/kit/string_tables.h"
#include "ui/library/file_chooser.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;

namespace velmo {
class Settings;
}

namespace velmo::ui {

class AppState;

class SettingsWindow : public QWidget {
public:
    static constexpr int kWidth = 480, kHeight = 640;

    struct Services {
        Settings& settings;
        // Installs the command-line script; returns the sentence to show, throws on failure.
        std::function<std::string()> installCli;
        // Asks for a folder (true) or a file.
        std::function<void(bool folders, Chosen chosen)> choose;
        // Whether the screen can be recorded; blocks (it asks the desktop), so it runs off the
        // main thread.
        std::function<SetupReport::Access()> screenAccess;
        // The take library folder and how to show it.
        std::filesystem::path library;
        std::function<void(const std::filesystem::path&)> openFolder;
        // Saved looks' folder (looks.json inside).
        std::filesystem::path looksFolder;
        // The system's preferred interface languages, first preferred first.
        std::vector<std::string> systemLanguages;
        // Whether the program carries the string table of a language.
        std::function<bool(const std::string&)> hasStringTable = ui::hasStringTable;
        // Makes this program the desktop's handler of velmo:// links, unless it already is.
        std::function<void()> registerLinkHandler;
        // Restarts the program in the chosen language.
        std::function<void()> relaunch;
        // Shows the permissions sheet over the main window.
        std::function<void()> checkPermissions;
    };

    explicit SettingsWindow(Services services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    const Automation& rules() const { return rules_; }
    const std::string& language() const { return language_; }
    QLabel* cliNote() const { return cliNote_; }
    QPushButton* restartButton() const { return restart_; }
    QLabel* screenState() const { return screenState_; }

private:
    void build();
    void changeRules(const std::function<void(Automation&)>& change);
    void refreshRules();
    // Shows what the settings store holds now.
    void showStored();

    Services services_;
    Automation rules_;
    std::vector<std::function<void()>> shows_; // each control's showing of its stored value
    int observer_ = 0;
    std::string language_;

    QComboBox* languagePicker_ = nullptr;
    QLabel* screenState_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QPushButton* restart_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QWidget* steps_ = nullptr;
    QComboBox* look_ = nullptr;
    QCheckBox* cleanVoice_ = nullptr;
    QCheckBox* captions_ = nullptr;
    QCheckBox* export_ = nullptr;
    QFormLayout* stepsForm_ = nullptr;
    QComboBox* preset_ = nullptr;
    QPushButton* folder_ = nullptr;
    QPushButton* script_ = nullptr;
    QPushButton* removeScript_ = nullptr;
    QLabel* cliNote_ = nullptr;
};

} // namespace velmo::ui
