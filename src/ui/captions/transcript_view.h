#pragma once

// The transcript side of the captions panel: every word of the take as a chip; the user picks a
// run of words and cuts it out of the video, or restores words that are cut. The chip under the
// playhead is underlined while the take plays.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "editor/observer_list.h"
#include "ui/captions/word_picking.h"

#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace velmo::ui {

class WordChips;

class TranscriptView final : public QWidget {
public:
    explicit TranscriptView(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);
    ~TranscriptView() override;

    // A click on word `index`, Shift held or not.
    void tap(std::size_t index, bool shift);
    // Cuts or restores the picked run; the pick is then cleared.
    void cutPicked();
    void restorePicked();
    // Forgets the picked run.
    void clearPicked();

    const std::optional<WordRange>& picked() const { return picked_; }
    WordChips* chips() const { return chips_; }
    QLabel* count() const { return count_; }
    QPushButton* cutButton() const { return cut_; }
    QPushButton* restoreButton() const { return restore_; }

private:
    void changed(EditorModel::Field field);
    void wordsChanged();
    void cutsChanged();
    void setPicked(std::optional<WordRange> picked);
    void showSelection();
    void followPlayhead();

    std::shared_ptr<EditorModel> model_;
    std::optional<WordRange> picked_;
    Subscription modelSubscription_;
    Subscription clockSubscription_;
    QLabel* count_;
    QPushButton* cut_;
    QPushButton* restore_;
    WordChips* chips_;
};

} // namespace velmo::ui
