#pragma once

// The "New recording" sheet: what to record (display, window, area or camera), which inputs go
// with it, countdown and shortcut recording, a live preview with the microphone level and the
// camera picture, and the messages that stand in the way. "Record" hands one RecordOptions to
// the recording actions, "Screenshot" the current source. Every choice is a setting, so the
// sheet reopens as it was left.
//
// Threads: main thread. Device probes and stills run elsewhere and land only while the sheet
// lives and still wants them.

#include "capture/input_monitor.h"
#include "capture/screen_watch.h"
#include "platform/capture/screen_stream.h"
#include "platform/capture/setup_checks.h"
#include "platform/process/task.h"
#include "ui/kit/symbols.h"
#include "ui/recording/capture_choices.h"
#include "ui/recording/hidden_apps_popover.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmo::ui {

class AppState;
class CameraPicture;
class LevelMeter;
class PreviewBox;
class RecordingActions;
template <class T> class Segmented;

class CaptureSetup final : public QDialog {
public:
    struct Services {
        std::shared_ptr<SetupChecks> checks;
        // Bytes free where takes are saved; none when unknown.
        std::function<std::optional<std::int64_t>()> freeSpace;
        // The sheet's own device monitor; none: no meter or camera picture.
        std::function<std::unique_ptr<setup::InputMonitor>()> makeMonitor;
        // Lets the user pick an area of a screen, over `picture` when it is given (else one it
        // reads itself); `done` gets X pixels relative to the screen. Gives what shows a newer
        // picture of the screen while the picker is open, where it has one.
        std::function<std::function<void(const QImage&)>(
            const std::string& screenName, std::optional<Rect> start, QImage picture,
            std::function<void(std::optional<Rect>)> done)>
            pickArea;
        // Whether the desktop's portal turned the global shortcuts down (it offers the portal
        // but has nothing behind it); none: it didn't.
        std::function<bool()> shortcutsRefused;
    };

    CaptureSetup(AppState& app, RecordingActions& actions, Services services,
                 QWidget* parent = nullptr);
    ~CaptureSetup() override;

    const CaptureChoices& choices() const { return choices_; }
    std::vector<std::string> messages() const;
    QPushButton* recordButton() const { return record_; }
    QPushButton* screenshotButton() const { return screenshot_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* areaButton() const { return areaButton_; }
    QLabel* areaLabel() const { return areaLabel_; }
    QLabel* footer() const { return footer_; }
    PreviewBox* preview() const { return preview_; }
    LevelMeter* meter() const { return meter_; }
    QComboBox* windowPicker() const { return windowPicker_; }
    QLabel* windowNote() const { return windowNote_; }
    // The hidden-applications buttons (display page, area page) and the open popover, if any.
    const std::vector<QPushButton*>& hiddenAppsButtons() const { return hiddenButtons_; }
    HiddenAppsPopover* hiddenAppsPopover() const { return hiddenPopover_; }
    // Lists the open applications, then opens the popover below `anchor`.
    void showHiddenApps(QPushButton* anchor);
    // Setup report and still requests answered so far (tests wait on them).
    int reportsAnswered() const { return reports_; }
    int stillsAnswered() const { return stills_; }
    bool windowsLoaded() const { return windowsLoaded_; }

    void record();
    void takeScreenshot();
    // "Notes": the recording notes sheet over this one.
    void showNotes();
    QPushButton* notesButton() const { return notesButton_; }
    QDialog* notesSheet() const { return notes_; }
    void chooseArea();
    void setMode(CaptureMode mode);

    // Escape and Cancel: while preparing they cancel the preparation and keep the sheet.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The sheet's sections, top to bottom; each builds its rows and refreshes them from the
    // choices.
    void build();
    void buildHeader(QVBoxLayout* column);
    void buildSources(QVBoxLayout* column);
    void buildShortcuts(QVBoxLayout* column);
    void buildInputs(QVBoxLayout* column);
    void buildButtons(QVBoxLayout* outer);
    QWidget* inputRow(QVBoxLayout* box, Symbol symbol, const QString& title, QCheckBox*& toggle,
                      QWidget* extra);
    void changed();
    void refresh();
    void refreshSources();
    void refreshInputs();
    void refreshButtons();
    void refreshMessages();
    // Scrolls the first message into view.
    void revealMessages();
    // Single windows can be shared (always, except on a Wayland desktop that says no).
    bool windowSharing() const;
    void fitHeight();
    void loadPreview();
    // Has the preview of a window or an area follow the screen while the sheet shows.
    void followPreview();
    void loadWindows();
    void monitorInputs();
    void probeSetup();
    bool preparing() const;
    // Ties the desktop's next share dialog to this sheet, or to no window.
    void askFrom(bool sheet);
    void fillDevices();
    QPushButton* hiddenAppsButton(QWidget* parent);
    // Where the screen is read directly (X11), the picker reads it once our windows are gone,
    // and follows it live where the capture can leave our windows out.
    Task<void> pickOnScreen(std::string screenName, std::uint32_t screenID,
                            std::optional<Rect> start,
                            std::function<void(std::optional<Rect>)> done);
    // Where the desktop shares the screen (Wayland), the picker's picture comes from it.
    Task<void> pickOverDesktopPicture(std::string screenName, std::uint32_t screenID,
                                      std::optional<Rect> start,
                                      std::function<void(std::optional<Rect>)> done);

    AppState& app_;
    RecordingActions& actions_;
    Services services_;
    CaptureChoices choices_;
    std::unique_ptr<setup::InputMonitor> monitor_;
    std::vector<WindowInfo> windows_;
    bool windowsLoaded_ = false;
    std::optional<SetupReport> report_;
    std::optional<std::int64_t> freeBytes_;
    std::string previewKey_, monitorKey_;
    std::uint64_t previewGeneration_ = 0;
    std::unique_ptr<ScreenWatch> previewWatch_; // while shown
    bool livePreview_ = false;                  // a live picture replaced the still
    int reports_ = 0, stills_ = 0;
    std::vector<std::pair<std::uint32_t, std::string>> displays_;

    QScrollArea* scroll_ = nullptr; // the choices, above the buttons
    QVBoxLayout* bottom_ = nullptr; // the buttons and the footer
    Segmented<CaptureMode>* modes_ = nullptr;
    PreviewBox* preview_ = nullptr;
    QWidget* sourceRows_ = nullptr; // one page per mode
    QComboBox* displayPicker_ = nullptr;
    QComboBox* windowPicker_ = nullptr;
    QLabel* windowTitle_ = nullptr;
    QLabel* windowNote_ = nullptr;
    QLabel* noWindows_ = nullptr;
    QLabel* keysHint_ = nullptr;
    QLabel* areaLabel_ = nullptr;
    QPushButton* areaButton_ = nullptr;
    QComboBox* cameraSourcePicker_ = nullptr;
    QCheckBox* recordKeys_ = nullptr;
    QCheckBox* mic_ = nullptr;
    QCheckBox* sys_ = nullptr;
    QCheckBox* cam_ = nullptr;
    QCheckBox* countdown_ = nullptr;
    QComboBox* micPicker_ = nullptr;
    QComboBox* camPicker_ = nullptr;
    QComboBox* channelPicker_ = nullptr;
    QWidget* channelRow_ = nullptr;
    QWidget* sysRow_ = nullptr;
    QWidget* camRow_ = nullptr;
    QLabel* countdownTitle_ = nullptr;
    LevelMeter* meter_ = nullptr;
    CameraPicture* cameraPicture_ = nullptr;
    QVBoxLayout* messageBox_ = nullptr;
    std::vector<std::string> shownMessages_;
    // The next message list that adds a message scrolls it into view.
    bool revealNew_ = false;
    QPushButton* cancel_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPushButton* screenshot_ = nullptr;
    QPushButton* record_ = nullptr;
    QPushButton* notesButton_ = nullptr;
    QPointer<QDialog> notes_;
    QLabel* footer_ = nullptr;
    std::vector<QPushButton*> hiddenButtons_;
    QPointer<HiddenAppsPopover> hiddenPopover_;
    bool refreshing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens the sheet over the main window while AppState::showCapture is on, and clears it when
// the sheet closes.
void presentCaptureSetup(QWidget& window, AppState& app, RecordingActions& actions,
                         CaptureSetup::Services services);

} // namespace velmo::ui
