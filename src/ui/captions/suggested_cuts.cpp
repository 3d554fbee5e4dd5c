#include "ui/captions/suggested_cuts.h"

#include "model/cut_operations.h"
#include "model/timecode.h"
#include "tools/production_tools.h"
#include "ui/captions/panel_widgets.h"
#include "ui/inspector/fold_section.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace velmo::ui {

namespace {

// Even a range almost wholly cut away plays long enough to be seen.
constexpr double kShortestPreview = 0.1;
constexpr int kButtonPadding = 12;

} // namespace

std::vector<EditSuggestion> listedSuggestions(const std::vector<EditSuggestion>& suggestions,
                                              const std::vector<Cut>& cuts) {
    std::vector<EditSuggestion> out;
    for (const EditSuggestion& s : suggestions) {
        const bool inside = std::any_of(cuts.begin(), cuts.end(), [&](const Cut& c) {
            return s.start >= c.start && s.end <= c.end;
        });
        if (!inside) out.push_back(s);
    }
    return out;
}

double previewLength(const TimeMap& finished, double start, double end) {
    const double length = finished.output(end) - finished.output(start);
    // max() with the bound first also turns a NaN length into the shortest preview.
    return std::max(kShortestPreview, length);
}

QString suggestionText(const EditSuggestion& suggestion) {
    return QString::fromStdString(suggestion.reason) + QStringLiteral(" \u00b7 ") +
           QString::fromStdString(timecode(suggestion.start, true));
}

SuggestedCuts::SuggestedCuts(std::shared_ptr<EditorModel> model, Settings& settings,
                             QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QColor plain = palette().color(QPalette::WindowText);
    hint_ = panelText(i18n("Transcript-based suggestions can be wrong. Preview each "
                           "before cutting. Undo restores changes."),
                      11, Theme::muted, content);
    column->addWidget(hint_);
    empty_ = panelText(i18n("No long pauses or common fillers found."), 11, plain, content);
    column->addWidget(empty_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(2);
    column->addLayout(rows_);

    // No setting: the group starts folded in every new panel.
    group_ = new FoldSection(i18n("Suggested cuts"), content, settings, {}, false, this);
    outer->addWidget(group_);

    subscription_ = model_->observe([this](EditorModel::Field field) {
        if (field == EditorModel::Field::words) wordsChanged_ = true;
        if (field == EditorModel::Field::words || field == EditorModel::Field::edit) refresh();
    });
    refresh();
}

SuggestedCuts::~SuggestedCuts() = default;

void SuggestedCuts::refresh() {
    const std::vector<Word>& words = model_->words();
    setVisible(!words.empty());
    if (wordsChanged_) {
        found_ = ProductionTools::suggestions(words);
        wordsChanged_ = false;
    }
    std::vector<EditSuggestion> listed;
    std::set<std::string> seen; // a transcript that repeats a word gives one row, not two
    for (EditSuggestion& s : listedSuggestions(found_, model_->edit().cuts))
        if (seen.insert(s.id()).second) listed.push_back(std::move(s));
    empty_->setVisible(listed.empty());
    if (listed == listed_) return;
    listed_ = std::move(listed);

    // Rows are kept by suggestion, so a row whose button is being clicked survives a rebuild
    // caused by that click; rows no longer listed go once control is back in the event loop.
    while (rows_->count() > 0)
        delete rows_->takeAt(0);
    std::map<std::string, Row> kept;
    for (const EditSuggestion& s : listed_) {
        const std::string id = s.id();
        auto found = rowById_.find(id);
        Row row = found != rowById_.end() ? found->second : makeRow(s);
        if (found != rowById_.end()) rowById_.erase(found);
        rows_->addWidget(row.widget);
        kept.emplace(id, row);
    }
    for (auto& [id, row] : rowById_) {
        row.widget->hide();
        row.widget->deleteLater();
    }
    rowById_ = std::move(kept);
}

SuggestedCuts::Row SuggestedCuts::makeRow(const EditSuggestion& suggestion) {
    Row row;
    row.widget = new QWidget(this);
    auto* line = new QHBoxLayout(row.widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const QString what = suggestionText(suggestion);
    row.text = panelText(what, 11, palette().color(QPalette::WindowText), row.widget);
    line->addWidget(row.text, 1, Qt::AlignVCenter);
    row.preview = new QPushButton(i18n("Preview"), row.widget);
    row.cut = new QPushButton(i18n("Cut"), row.widget);
    for (QPushButton* b : {row.preview, row.cut}) {
        b->setAccessibleName(b->text());
        b->setAccessibleDescription(what);
        // The style's minimum button width would leave the narrow column little room for the
        // text beside the buttons.
        b->setMaximumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 2 * kButtonPadding);
        line->addWidget(b, 0, Qt::AlignVCenter);
    }
    QObject::connect(row.preview, &QPushButton::clicked, this,
                     [this, suggestion] { preview(suggestion); });
    QObject::connect(row.cut, &QPushButton::clicked, this, [this, suggestion] { cut(suggestion); });
    return row;
}

void SuggestedCuts::preview(const EditSuggestion& suggestion) {
    // Only the latest preview pauses playback.
    previewEnd_.reset();
    EditorModel& m = *model_;
    m.pause();
    m.seek(suggestion.start);
    m.play();
    const double length = previewLength(m.fullMap(), suggestion.start, suggestion.end);
    previewEnd_ = m.loop().once(length, [weak = std::weak_ptr<EditorModel>(model_)] {
        if (auto live = weak.lock()) live->pause();
    });
}

void SuggestedCuts::cut(const EditSuggestion& suggestion) {
    // A range too short to cut leaves the edit as it is, and commit then records no step.
    model_->commit([s = suggestion](Edit& e) { e.cuts = cutStretch(e.cuts, s.start, s.end); });
}

const SuggestedCuts::Row* SuggestedCuts::rowAt(std::size_t row) const {
    if (row >= listed_.size()) return nullptr;
    auto found = rowById_.find(listed_[row].id());
    return found == rowById_.end() ? nullptr : &found->second;
}

QPushButton* SuggestedCuts::previewButton(std::size_t row) const {
    const Row* r = rowAt(row);
    return r ? r->preview : nullptr;
}

QPushButton* SuggestedCuts::cutButton(std::size_t row) const {
    const Row* r = rowAt(row);
    return r ? r->cut : nullptr;
}

QLabel* SuggestedCuts::rowText(std::size_t row) const {
    const Row* r = rowAt(row);
    return r ? r->text : nullptr;
}

} // namespace velmo::ui
