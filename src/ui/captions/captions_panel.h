#pragma once

// The captions editor of the inspector's Text tab: starts, follows and cancels the transcription
// of the open take, shows its failure, offers the transcription languages, and once caption lines
// exist shows their style and the list of lines. It shows one block at a time: transcribing;
// lines (or the offer to make them from the transcript); or the offer to transcribe.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "editor/observer_list.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace velmo {
class Settings;
}

namespace velmo::ui {

class CaptionLines;
class RowColumn;
template <class T> class Segmented;
class SuggestedCuts;
class TranscriptView;

// The setting that keeps the transcription language.
inline constexpr const char* kCaptionLocaleKey = "velmo.captionLocale";

class CaptionsPanel final : public QWidget {
public:
    // The languages the device can transcribe. Empty: the speech tool's own list.
    using Locales = std::function<std::vector<std::string>()>;

    CaptionsPanel(std::shared_ptr<EditorModel> model, Settings& settings, Locales locales = {},
                  QWidget* parent = nullptr);
    ~CaptionsPanel() override;

    // Shows the block that matches the model.
    void refresh();

    // The identifier of the transcription language.
    std::string localeId() const;

    // What tests reach.
    QWidget* transcribingBlock() const { return transcribing_; }
    QWidget* linesBlock() const { return lines_; }
    QWidget* noLinesBlock() const { return noLines_; }
    QWidget* startBlock() const { return start_; }
    QLabel* status() const { return status_; }
    QLabel* error() const { return error_; }
    QComboBox* languages() const { return picker_; }
    QPushButton* transcribeButton() const { return transcribe_; }
    QLabel* noAudio() const { return noAudio_; }
    CaptionLines* lineList() const { return lineList_; }
    RowColumn* style() const { return style_; }
    QMessageBox* confirmation() const { return confirm_; }
    Segmented<bool>* sideSwitch() const { return switch_; }
    TranscriptView* transcript() const { return transcript_; }
    SuggestedCuts* suggestions() const { return suggestions_; }
    bool showsTranscript() const { return showTranscript_; }
    void setShowTranscript(bool show);
    // Asks before replacing every line with a new transcription.
    void transcribeAgain();
    // Loads the offered languages again (as when the picker comes on screen).
    void loadLanguages();

protected:
    // Leaving the Text tab starts the panel again when it comes back: the Captions side, nothing
    // picked, the suggested cuts folded.
    void hideEvent(QHideEvent* event) override;

private:
    void changed(EditorModel::Field field);
    void fillPicker();

    std::shared_ptr<EditorModel> model_;
    Settings& settings_;
    Locales localesOf_;
    std::vector<std::string> locales_; // sorted
    Subscription subscription_;

    bool showTranscript_ = false;
    QWidget* transcribing_;
    Segmented<bool>* switch_;
    TranscriptView* transcript_;
    SuggestedCuts* suggestions_;
    QProgressBar* progress_;
    QLabel* status_;
    QWidget* lines_;
    RowColumn* style_;
    CaptionLines* lineList_;
    QWidget* noLines_;
    QWidget* start_;
    QComboBox* picker_;
    QPushButton* transcribe_;
    QLabel* noAudio_;
    QLabel* error_;
    QMessageBox* confirm_ = nullptr;
    bool startShown_ = false;
};

// The status line under the progress bar at progress `p` (0…1).
QString transcribingStatus(double p);

} // namespace velmo::ui
