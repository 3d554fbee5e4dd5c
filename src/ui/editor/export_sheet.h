#pragma once

// The sheet in which the open take is exported: the user picks a preset or a custom setting,
// GIF mode, the layer and subtitles, sees an estimate and the pre-export checks, chooses where
// the file goes, follows the export's progress (cancellable) and ends with the file's buttons.
// A new sheet is made for every showing; only the preset and the subtitles switch are kept in
// the settings. It reads the take through the editor model and never writes the take.
//
// Threads: main thread. The export itself runs in an ExportJob.

#include "editor/editor_model.h"
#include "model/json_fields.h"
#include "ui/editor/export_job.h"
#include "ui/editor/export_settings.h"
#include "ui/library/file_chooser.h"

#include <QDialog>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace velmo {
class Settings;
}

namespace velmo::ui {

class PresetRow;

class ExportSheet : public QDialog {
public:
    struct Services {
        // Asks where to save. Empty: the save dialog over the sheet.
        std::function<void(const SaveRequest&, Chosen)> chooseFile;
        // The media work. Empty members: the exporter and the GIF maker.
        ExportEngine engine;
        // Empty: the file manager, the clipboard, the desktop's "complete" sound.
        std::function<void(const std::filesystem::path&)> reveal;
        std::function<void(const std::filesystem::path&)> copyFile;
        std::function<void()> finishedSound;
        // Where the save dialog starts. Empty: the videos folder.
        std::function<std::filesystem::path()> videosFolder;
        // Where GIF mode's intermediate movie goes. Empty: the user's private scratch folder.
        std::filesystem::path temporaryFolder;
    };

    enum class Stage { choosing, exporting, finished };

    ExportSheet(std::shared_ptr<EditorModel> model, Settings& settings, Services services,
                QWidget* parent = nullptr);
    ~ExportSheet() override;

    Stage stage() const;
    const ExportChoice& choice() const { return choice_; }
    const std::optional<double>& progress() const { return progress_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::filesystem::path>& done() const { return done_; }
    const ExportJob* job() const { return job_.get(); }

    // The choices, as the controls make them.
    void choosePreset(const std::string& id);
    void setCustom(const ExportSetting& setting);
    void setGif(bool on);
    void setGifOptions(double size, std::int32_t fps);
    void setLayer(ExportLayer layer);
    void setWithSubtitles(bool on);
    void setShowChecks(bool on);

    // "Export…": the save dialog, then (after asking about files it would replace) the job.
    void exportTake();
    // Starts the job for a confirmed destination (no questions asked).
    void start(const std::filesystem::path& destination);
    // The progress row's "Cancel".
    void cancelExport();
    // The finished state's buttons.
    void copyFile();
    void revealFile();

    // The size estimate of the setting in force, and the finished video's length.
    std::int64_t estimate() const;
    double kept() const { return kept_; }
    // The texts shown now (tests read them).
    std::vector<QString> checkTexts() const;
    QString infoText() const;
    QString progressLine() const;

    // Escape and the window's close button do nothing while an export runs.
    void reject() override;

protected:
    bool event(QEvent* e) override;

private:
    void buildChoosing(QVBoxLayout* layout);
    void buildExporting(QVBoxLayout* layout);
    void buildFinished(QVBoxLayout* layout);
    void refresh();
    void refreshChecks();
    void refreshProgress();
    void fitHeight();
    void confirm(const std::filesystem::path& chosen);
    void finishedJob(const ExportJob::Outcome& outcome);
    ExportSetting setting() const;
    void store(const std::string& key, Json value);

    std::shared_ptr<EditorModel> model_;
    Settings& settings_;
    Services services_;
    ExportChoice choice_;
    bool showChecks_ = true;
    double kept_ = 0;
    std::optional<double> progress_;
    QElapsedTimer started_;
    std::unique_ptr<ExportJob> job_;
    std::optional<std::string> error_;
    std::optional<std::filesystem::path> done_;
    Subscription observer_;

    // Choosing
    QWidget* choosing_ = nullptr;
    QWidget* rows_ = nullptr;
    std::vector<PresetRow*> presetRows_;
    QWidget* customGrid_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QComboBox* frameRate_ = nullptr;
    QComboBox* format_ = nullptr;
    QCheckBox* gifSwitch_ = nullptr;
    QWidget* gifRow_ = nullptr;
    QComboBox* gifSize_ = nullptr;
    QComboBox* gifRate_ = nullptr;
    QLabel* trimNote_ = nullptr;
    QWidget* layerRow_ = nullptr;
    QComboBox* layer_ = nullptr;
    QToolButton* checksToggle_ = nullptr;
    QWidget* checks_ = nullptr;
    QCheckBox* subtitles_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    // Exporting
    QWidget* exporting_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    // Finished
    QWidget* finished_ = nullptr;
    QLabel* doneLabel_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};

} // namespace velmo::ui
