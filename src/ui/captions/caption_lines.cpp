/*
 * Shows the caption lines as a column of rows and keeps it in step with the editor model.
 * CaptionLines::refresh matches rows to the edit's captions by id, then has each row update what
 * differs from its last refresh. Typing goes the other way, through a binding that writes the live
 * edit; a commit follows from the text box's callback or when the selection leaves the line.
 */
#include "ui/captions/caption_lines.h"

#include "model/timecode.h"
#include "ui/inspector/edit_field.h"
#include "ui/kit/controls.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace velmo::ui {

namespace {

bool isSelected(const EditorModel& model, const Uuid& id) {
    const auto& s = model.selection();
    return s && s->lane == TimelineLane::caption && s->id == id;
}

// A selection in another lane counts as none, so going from a caption to another lane also ends
// the typing in refresh.
std::optional<Uuid> selectedLine(const EditorModel& model) {
    const auto& s = model.selection();
    if (s && s->lane == TimelineLane::caption) return s->id;
    return std::nullopt;
}

// The text of the line with `id`; writes go to the live edit and reach no other line.
Binding<std::string> lineText(std::shared_ptr<EditorModel> model, Uuid id) {
    // Looks the line up by id on each call, because a write replaces the whole edit and a kept
    // reference to a caption could dangle. A line that has since been deleted reads as empty.
    return {[model, id]() -> std::string {
                for (const Caption& c : model->edit().captions)
                    if (c.id == id) return c.text;
                return {};
            },
            [model, id](const std::string& text) {
                // Works on a copy and hands it over whole. If the line is gone or its text is
                // unchanged, the copy is dropped and the model isn't touched.
                Edit next = model->edit();
                for (Caption& c : next.captions)
                    if (c.id == id) {
                        if (c.text == text) return;
                        c.text = text;
                        model->setEdit(std::move(next));
                        model->apply();
                        return;
                    }
            }};
}

} // namespace

CaptionRow::CaptionRow(std::shared_ptr<EditorModel> model, Uuid id, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(8);
    time_ = new QPushButton(this);
    time_->setFlat(true);
    time_->setCursor(Qt::PointingHandCursor);
    time_->setToolTip(i18n("Jump to this line"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    time_->setFont(mono);
    time_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    // The callbacks below capture this plain pointer, so the model must outlive the row's use of
    // them; CaptionLines holds a shared pointer to it.
    EditorModel* m = model.get();
    QObject::connect(time_, &QPushButton::clicked, this, [m, id] {
        double start = 0;
        for (const Caption& c : m->edit().captions)
            if (c.id == id) start = c.start;
        m->setSelection(EditorSelection{TimelineLane::caption, id});
        // Lands slightly inside the line rather than on its boundary: a start of 2.0 seeks to
        // 2.05.
        m->seek(start + 0.05);
    });
    text_ = new TextBox(
        i18n("Caption"), lineText(model, id), [m] { m->commit(); }, this);
    layout->addWidget(time_, 0, Qt::AlignTop);
    layout->addWidget(text_, 1);
}

void CaptionRow::refresh(const Caption& line, bool selected) {
    // Long takes have thousands of rows: only what changed since the last refresh is touched.
    if (!shown_ || line.start != shownStart_) {
        const QString stamp = QString::fromStdString(timecode(line.start, true));
        time_->setText(stamp);
        time_->setAccessibleName(i18n("Jump to %1").arg(stamp));
        shownStart_ = line.start;
    }
    if (!shown_ || selected != selected_) {
        QPalette p = time_->palette();
        p.setColor(QPalette::ButtonText, selected ? Theme::accent() : Theme::muted());
        time_->setPalette(p);
        selected_ = selected;
        // paintEvent draws the tint from selected_, so a change of selection needs a repaint as
        // well as the new palette.
        update();
    }
    if (!shown_ || line.text != shownText_) {
        // No text is passed here: the box is bound to the model, so `line` must be the model's
        // current caption or shownText_ would record something else.
        text_->refresh();
        shownText_ = line.text;
    }
    // Until this is set, all three parts are filled regardless of the comparisons; otherwise an
    // empty, unselected line starting at 0 would match the defaults and get no time stamp.
    shown_ = true;
}

void CaptionRow::paintEvent(QPaintEvent*) {
    if (!selected_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::accent();
    fill.setAlphaF(0.1f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

CaptionLines::CaptionLines(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new SectionLabel(i18n("Lines"), this));
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(6);
    layout->addLayout(rows_);
    auto* hint = new QLabel(
        i18n("Double-click the Captions lane to add a line. Drag lines there to retime them."),
        this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    QFont f = hint->font();
    f.setPixelSize(11);
    hint->setFont(f);
    Theme::tint(hint, QPalette::WindowText, Theme::muted);
    layout->addWidget(hint);
    // Taken now so that a line losing the selection before the first refresh is still noticed
    // there.
    selected_ = selectedLine(*model_);
}

CaptionLines::~CaptionLines() = default;

CaptionRow* CaptionLines::row(const Uuid& id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

void CaptionLines::refresh() {
    // The typing in a line becomes one undo step when the line stops being selected.
    const std::optional<Uuid> now = selectedLine(*model_);
    // Leaving a line commits, whether for another line or for nothing; going from no line to one
    // doesn't.
    if (selected_ && now != selected_) {
        // Stored before the commit, so that if the commit leads back into refresh, the nested call
        // sees no change and doesn't commit again.
        selected_ = now;
        model_->commit();
    }
    selected_ = now;

    // Taken after the commit above, so the reference isn't held across it.
    const std::vector<Caption>& lines = model_->edit().captions;
    std::set<Uuid> present;
    for (const Caption& c : lines)
        present.insert(c.id);
    for (auto it = byId_.begin(); it != byId_.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        // Deferred, since the row may still be handling an event. It also stays allocated for the
        // rest of this pass, so a row created below can't reuse its address and pass for it in the
        // comparison with placed_.
        it->second->deleteLater();
        it = byId_.erase(it);
    }
    std::vector<CaptionRow*> order;
    order.reserve(lines.size());
    for (const Caption& c : lines) {
        // A new id inserts a null pointer, which the next line fills through this reference.
        CaptionRow*& row = byId_[c.id];
        if (!row) row = new CaptionRow(model_, c.id, this);
        order.push_back(row);
        row->refresh(c, isSelected(*model_, c.id));
    }
    // Lines added, deleted or retimed into another order: place every row again, in one pass.
    if (order != placed_) {
        // takeAt hands over the layout item; deleting it leaves the row widget alive, so going
        // from A, B to B, A reuses both rows. Rows of deleted lines leave the layout here too.
        while (rows_->count() > 0)
            delete rows_->takeAt(rows_->count() - 1);
        for (CaptionRow* row : order)
            rows_->addWidget(row);
        placed_ = std::move(order);
    }
}

} // namespace velmo::ui
