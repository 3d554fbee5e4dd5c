// The title and end cards of the Text tab: adding, text, duration, preview, removal, and the
// transition both cards share.

#include "model/edit_changes.h"
#include "model/string_table.h"
#include "ui/inspector/inspector_symbols.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/row_column.h"
#include "ui/inspector/sections.h"
#include "ui/kit/i18n.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace velmo::ui {

namespace {

using CardPath = std::optional<Card>& (*)(Edit&);

// What the duration row reads while there is no card. It lies within the slider's range of 1 to 8,
// and that row is hidden then anyway.
constexpr double kAbsentDuration = 3;

// A field of an optional card, live: reads a blank value while the card is absent; writes only
// to a present card, and refreshes the preview either way.
template <class T>
Binding<T> cardField(const EditBindings& bind, CardPath card, T Card::*field, T absent) {
    EditorModel* model = &bind.model();
    return {[model, card, field, absent] {
                // The card path takes a mutable Edit, hence the cast; the value is only read.
                // Without a card the optional is empty and must not be dereferenced.
                const auto& c = card(const_cast<Edit&>(model->edit()));
                return c ? (*c).*field : absent;
            },
            [bind, card, field](const T& value) {
                // Keeps a write from reaching an empty optional. The setter holds its own copy of
                // the EditBindings, so it does not depend on the reference passed in.
                if (!card(const_cast<Edit&>(bind.model().edit()))) {
                    bind.model().apply();
                    return;
                }
                bind.write([&](Edit& e) { (*card(e)).*field = value; });
            }};
}

// The card drawn as the finished video shows it, fitted into at most 150 points of height.
class CardPreview final : public QWidget {
public:
    CardPreview(EditorModel& model, CardPath card, bool intro, QWidget* parent = nullptr)
        : QWidget(parent), model_(model), card_(card) {
        setAccessibleName(intro ? i18n("Title card preview") : i18n("End card preview"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // False when there is no picture to show.
    bool refresh() {
        const auto& card = card_(const_cast<Edit&>(model_.edit()));
        std::optional<QImage> art = card ? model_.cardImage(*card) : std::nullopt;
        if (!art || art->isNull()) {
            // The old picture is dropped as well, so paintEvent() draws nothing and fitted() gives
            // a height of 0.
            image_ = QImage();
            return false;
        }
        // Copies of a QImage share their cache key, so as long as the model hands out the same
        // picture this skips the new layout and repaint.
        if (art->cacheKey() != image_.cacheKey()) {
            image_ = *art;
            fit();
            update();
        }
        return true;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return fitted(width).height(); }
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }

protected:
    void resizeEvent(QResizeEvent*) override { fit(); }
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The rectangle starts at the left edge, so a picture narrowed by the height limit leaves
        // its free space on the right.
        const QSize size = fitted(width());
        QRectF r(0, 0, size.width(), size.height());
        QPainterPath shape;
        shape.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.setClipPath(shape);
        p.drawImage(r, image_);
        // The clip is lifted before the outline is drawn, which would otherwise lose its outer
        // half.
        p.setClipping(false);
        p.setPen(QPen(Theme::line(), 1));
        p.drawPath(shape);
    }

private:
    // Layouts inside a scroll area do not ask for the height at a width: keep it here.
    void fit() {
        const int wanted = fitted(width()).height();
        // setFixedHeight() can bring on another resize event, which calls fit() again; the check
        // ends that round once the height is right.
        if (minimumHeight() != wanted || maximumHeight() != wanted) setFixedHeight(wanted);
    }
    QSize fitted(int width) const {
        if (image_.isNull() || image_.width() <= 0) return {width, 0};
        // A 1920 × 1080 picture at width 240 becomes 240 × 135. At width 400 it would need a
        // height of 225, so the limit of 150 applies and it becomes 267 × 150.
        QSizeF s = QSizeF(image_.size()).scaled(QSizeF(width, 150), Qt::KeepAspectRatio);
        return s.toSize();
    }
    EditorModel& model_;
    CardPath card_;
    QImage image_;
};

// Builds the rows for one card; path picks which optional in the edit they work on. The Add button
// shows while that optional is empty and the other rows need a card in it, so adding and removing
// swap the two sets.
void cardEditor(InspectorContext& c, RowColumn& column, CardPath path, bool intro,
                std::function<std::string()> suggested) {
    EditorModel* model = &c.model();
    const auto present = [model, path] {
        return path(const_cast<Edit&>(model->edit())).has_value();
    };
    const auto commit = [&c] { c.bind.commit(); };

    // suggested() runs at the click, not while building, so the new card takes the text that holds
    // at that moment.
    auto* add = column.button(
        intro ? i18n("Add Title Card") : i18n("Add End Card"),
        [&c, path, suggested] { c.bind.commit([&](Edit& e) { path(e) = newCard(suggested()); }); },
        ButtonLook::bordered, [present] { return !present(); });
    add->setIcon(inspectorIcon(InspectorSymbol::addCard, Theme::text));

    auto* preview = new CardPreview(*model, path, intro);
    // The condition does the refreshing: it fetches the picture and shows the row only if there is
    // one. present() comes first, so no picture is asked for without a card.
    column.add(preview, {}, [preview, present] { return present() && preview->refresh(); });
    column.textBox(i18n("Title"), cardField<std::string>(c.bind, path, &Card::title, std::string()),
                   commit, present);
    column.textBox(i18n("Subtitle (optional)"),
                   cardField<std::string>(c.bind, path, &Card::subtitle, std::string()), commit,
                   present);
    column.slider(i18n("Duration"),
                  cardField<double>(c.bind, path, &Card::duration, kAbsentDuration), 1, 8, commit,
                  formatted("%.1f s"), present);

    auto* buttons = new QWidget;
    auto* h = new QHBoxLayout(buttons);
    h->setContentsMargins(0, 0, 0, 0);
    auto* play = new QPushButton(i18n("Preview"), buttons);
    play->setAccessibleName(i18n("Preview"));
    play->setIcon(symbolIcon(Symbol::play, 12, Theme::text));
    styleButton(play, ButtonLook::bordered);
    QObject::connect(play, &QPushButton::clicked, play, [model, intro] { model->showCard(intro); });
    auto* remove = new QPushButton(i18n("Remove"), buttons);
    remove->setAccessibleName(i18n("Remove"));
    styleButton(remove, ButtonLook::link);
    // Resetting the optional discards the title, subtitle and duration; adding a card later starts
    // again from newCard().
    QObject::connect(remove, &QPushButton::clicked, remove,
                     [&c, path] { c.bind.commit([&](Edit& e) { path(e).reset(); }); });
    h->addWidget(play);
    h->addStretch(1);
    h->addWidget(remove);
    column.add(buttons, {}, present);
    // The end card lives in the edit's style and the title card directly in the edit, so the note
    // is added for the end card alone.
    if (!intro)
        column.note(i18n("Saved with your look, so it comes along when you reuse it."), present);
}

} // namespace

void buildCards(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    column.add(new SectionLabel(i18n("Title card")));
    cardEditor(
        c, column, [](Edit& e) -> std::optional<Card>& { return e.intro; }, true,
        [model] { return model->project().displayName(); });
    column.add(new SectionLabel(i18n("End card")));
    cardEditor(
        c, column, [](Edit& e) -> std::optional<Card>& { return e.style.outro; }, false,
        // Stored in the take as the card's text, so it stays as written when the language changes.
        [] { return localized("Thanks for watching"); });
    const auto anyCard = [model] {
        return model->edit().intro.has_value() || model->edit().style.outro.has_value();
    };
    column.add(new SectionLabel(i18n("Transition")), {}, anyCard);
    column.segmented<CardTransition>(
        {{CardTransition::fade, i18n("Fade")},
         {CardTransition::slide, i18n("Slide")},
         {CardTransition::zoom, i18n("Zoom")},
         {CardTransition::cut, i18n("Cut")}},
        c.bind.discrete<CardTransition>(
            [](Edit& e) -> CardTransition& { return e.style.transition; }),
        anyCard);
    auto* line = divider(nullptr);
    line->setContentsMargins(0, 8, 0, 8);
    column.add(line);
}

} // namespace velmo::ui
