#pragma once

// The "Suggested cuts" group of the captions panel: the long pauses and filler words found in the
// transcript, minus those already cut, each with Preview (plays just that range, then pauses)
// and Cut (one undo step). Shown whenever the take has transcript words; folded at first.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "editor/observer_list.h"
#include "model/time_map.h"
#include "platform/process/main_loop.h"
#include "tools/edit_suggestion.h"

#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmo {
class Settings;
}

namespace velmo::ui {

class FoldSection;

// The suggestions still worth showing: those not lying wholly inside one cut (bounds included),
// in their own order.
std::vector<EditSuggestion> listedSuggestions(const std::vector<EditSuggestion>& suggestions,
                                              const std::vector<Cut>& cuts);

// How long start…end plays in the finished video, never less than 0.1 s.
double previewLength(const TimeMap& finished, double start, double end);

// "Long pause · 1:05.3": the reason and the start with tenths.
QString suggestionText(const EditSuggestion& suggestion);

class SuggestedCuts final : public QWidget {
public:
    SuggestedCuts(std::shared_ptr<EditorModel> model, Settings& settings,
                  QWidget* parent = nullptr);
    ~SuggestedCuts() override;

    // Re-reads the words and the cuts.
    void refresh();

    // Plays start…end of the suggestion from its start and pauses once it has played, replacing
    // a preview still running.
    void preview(const EditSuggestion& suggestion);
    // Cuts the suggestion's range as one undo step (none when the range is too short).
    void cut(const EditSuggestion& suggestion);

    // What tests reach.
    FoldSection* group() const { return group_; }
    QLabel* hint() const { return hint_; }
    QLabel* nothingFound() const { return empty_; }
    const std::vector<EditSuggestion>& listed() const { return listed_; }
    QPushButton* previewButton(std::size_t row) const;
    QPushButton* cutButton(std::size_t row) const;
    QLabel* rowText(std::size_t row) const;

private:
    struct Row {
        QWidget* widget = nullptr;
        QLabel* text = nullptr;
        QPushButton* preview = nullptr;
        QPushButton* cut = nullptr;
    };
    Row makeRow(const EditSuggestion& suggestion);
    const Row* rowAt(std::size_t row) const;

    std::shared_ptr<EditorModel> model_;
    Subscription subscription_;
    FoldSection* group_;
    QLabel* hint_;
    QLabel* empty_;
    QVBoxLayout* rows_;
    bool wordsChanged_ = true;
    std::vector<EditSuggestion> found_;  // from the words, before filtering
    std::vector<EditSuggestion> listed_; // shown, in order
    std::map<std::string, Row> rowById_;
    // The running preview's pause; replacing it cancels the previous one.
    std::unique_ptr<Timer> previewEnd_;
};

} // namespace velmo::ui
