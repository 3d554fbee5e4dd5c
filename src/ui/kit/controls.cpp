/*
 * Builds small form controls and keeps them in step with values they don't own. The slider and the
 * segmented picker run both ways: a user's action arrives as a Qt signal and ends in the binding's
 * set, while refresh reads get and moves the widget. Moving the widget raises the same signals, so
 * each way back is cut: the slider ignores them while updating_ is set, and the picker drops a
 * pick equal to the bound value. Colours passed as theme colours go through Theme::tint, plain
 * ones are written into the palette once.
 */
#include "ui/kit/controls.h"

#include "ui/kit/i18n.h"
#include "ui/kit/segment_rows.h"
#include "ui/kit/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velmo::ui {

namespace {

// Sizes are given in logical pixels, the unit every layout here uses.
QFont sized(QFont font, int points, QFont::Weight weight = QFont::Normal) {
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

// Setting a role without naming a colour group covers the active, inactive and disabled states
// alike.
void colour(QWidget* w, QPalette::ColorRole role, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(role, c);
    w->setPalette(p);
}

} // namespace

// The work may capture the context itself, as Segmented::picked does with `this`: a single-shot
// timer goes with its context, so the capture can't outlive it.
void queueOn(QObject* context, std::function<void()> work) {
    QTimer::singleShot(0, context, std::move(work));
}

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Plain text, so that a title containing "<" or "&" is shown as written and never read as
    // markup.
    setTextFormat(Qt::PlainText);
    setFont(sized(font(), 12, QFont::DemiBold));
    Theme::tint(this, QPalette::WindowText, Theme::muted);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContentsMargins(0, 10, 0, 0);
}

QString ValueSlider::percent(double value) {
    return QString::asprintf("%.0f%%", value * 100);
}

// `value` needs both functions and `format` must be callable, as they are called unchecked, get
// and format already during construction; only `onCommit` may be empty. A `max` below `min` is
// raised to `min`: positionOf then answers 0 and valueAt gives `min` at each position.
ValueSlider::ValueSlider(const QString& label, Binding<double> value, double min, double max,
                         std::function<void()> onCommit, Format format, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), min_(min), max_(std::max(min, max)),
      onCommit_(std::move(onCommit)), format_(std::move(format)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(label, this);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(sized(font(), 12));
    Theme::tint(caption, QPalette::WindowText, [] {
        QColor text = Theme::text();
        text.setAlphaF(0.85f);
        return text;
    });
    readout_ = new QLabel(this);
    readout_->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    readout_->setFont(sized(mono, 11));
    Theme::tint(readout_, QPalette::WindowText, Theme::muted);
    row->addWidget(caption);
    row->addStretch(1);
    row->addWidget(readout_);
    column->addLayout(row);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, kSteps);
    // An arrow key moves a hundredth of the range and a page step a tenth: on 0 to 2 that is 0.02
    // and 0.2.
    slider_->setSingleStep(kSteps / 100);
    slider_->setPageStep(kSteps / 10);
    slider_->setAccessibleName(label);
    colour(slider_, QPalette::Highlight, Theme::accent());
    column->addWidget(slider_);

    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int p) { moved(p); });
    QObject::connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (onCommit_) onCommit_();
    });
    // Comes last because it needs both the read-out and the slider to exist.
    refresh();
}

// The range is a double, so nothing is lost to integer division: on 0 to 2, position 250 gives
// 0.5.
double ValueSlider::valueAt(int position) const {
    return min_ + (max_ - min_) * position / kSteps;
}

// The inverse of valueAt, rounded to the nearest step: on 0 to 2, 0.5 gives 250. Values outside
// the range sit at its ends. NaN and infinity are turned away first, since lround has no
// meaningful result for NaN.
int ValueSlider::positionOf(double value) const {
    if (max_ <= min_ || !std::isfinite(value)) return 0;
    double f = std::clamp((value - min_) / (max_ - min_), 0.0, 1.0);
    return static_cast<int>(std::lround(f * kSteps));
}

void ValueSlider::moved(int position) {
    if (updating_) return;
    value_.set(valueAt(position));
    // Read back instead of reusing the value just written, so the read-out shows what the owner
    // kept if it adjusted the value.
    readout_->setText(format_(value_.get()));
    // A drag commits once, when it is released; a key or click step is a change of its own.
    if (!slider_->isSliderDown() && onCommit_) onCommit_();
}

void ValueSlider::refresh() {
    double v = value_.get();
    // setValue emits valueChanged at once. Without the flag, moved would write the rounded step
    // back and commit it: on 0 to 1, a bound 0.1234 sits at position 123 and would become 0.123
    // merely by being shown.
    updating_ = true;
    slider_->setValue(positionOf(v));
    updating_ = false;
    readout_->setText(format_(v));
}

QString ValueSlider::readout() const {
    return readout_->text();
}

namespace {

// Fusion marks a checked button by darkening its fill, which a dark palette hardly shows: the
// chosen segment is lifted with a light wash there instead.
class SegmentButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // The wash is painted last, over symbol and title too, and one pixel in from the edge so that
    // the border keeps its colour. The painter in paintCentred has ended by then, as a widget
    // takes one active painter at a time.
    void paintEvent(QPaintEvent* event) override {
        if (icon().isNull() || toolButtonStyle() != Qt::ToolButtonTextBesideIcon)
            QToolButton::paintEvent(event);
        else
            paintCentred();
        if (!isChecked() || Theme::current() != Appearance::dark) return;
        QPainter painter(this);
        painter.fillRect(rect().adjusted(1, 1, -1, -1), QColor(255, 255, 255, 72));
    }

private:
    // The style puts a symbol and its title at the left of a stretched button: here they sit
    // together in the middle, as the titles of segments without a symbol do.
    void paintCentred() {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // With text and icon removed, the style draws just the button's body in its current state;
        // both are then placed by hand.
        option.text.clear();
        option.icon = QIcon();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        constexpr int kGap = 4, kMargin = 4;
        const QSize symbol = iconSize();
        // What the title may use, and it is elided to fit. In a button 100 wide with a symbol of
        // 16, room is 72; a title of 40 then puts `left` at 20 and leaves 20 free on the right. A
        // tight button keeps kMargin on the left.
        const int room = std::max(0, width() - 2 * kMargin - symbol.width() - kGap);
        const QString title = fontMetrics().elidedText(text(), Qt::ElideRight, room);
        const int titleWidth = fontMetrics().horizontalAdvance(title);
        const int left = std::max(kMargin, (width() - symbol.width() - kGap - titleWidth) / 2);
        icon().paint(&painter, QRect(QPoint(left, (height() - symbol.height()) / 2), symbol),
                     Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        painter.drawItemText(QRect(left + symbol.width() + kGap, 0, titleWidth, height()),
                             Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), title,
                             QPalette::ButtonText);
    }
};

// A segment is one choice of several: assistive technology sees a radio button whose one
// action picks it, as a click does (a bare toggle would check it without picking it).
class SegmentAccessible final : public QAccessibleWidget {
public:
    explicit SegmentAccessible(SegmentButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton), button_(button) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button_->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // A click checks the button, which reaches SegmentedBase::picked through the group's
        // signal.
        if (action == pressAction() && button_->isEnabled()) button_->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    SegmentButton* button_;
};

// SegmentButton has no meta-object of its own, so the class name passed in can't tell it from a
// plain QToolButton; the cast can. Null leaves other objects to Qt's other factories.
QAccessibleInterface* segmentAccessible(const QString&, QObject* object) {
    if (auto* button = dynamic_cast<SegmentButton*>(object)) return new SegmentAccessible(button);
    return nullptr;
}

} // namespace

// Leaves no segment checked, and must: picked is still pure virtual while this constructor runs.
// Segmented makes its first refresh in its own constructor, where its picked is in place.
SegmentedBase::SegmentedBase(const std::vector<QString>& titles, QWidget* parent)
    : QWidget(parent) {
    // A static, so the factory is installed once for the process and not again with each picker.
    static const bool installed = [] {
        QAccessible::installFactory(segmentAccessible);
        return true;
    }();
    (void)installed;
    auto* row = new SegmentRows(this);
    group_.setExclusive(true);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto* b = new SegmentButton(this);
        b->setText(titles[i]);
        b->setCheckable(true);
        b->setAutoRaise(false);
        b->setAccessibleName(titles[i]);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The id is the title's index; Segmented uses it to look up its option.
        group_.addButton(b, static_cast<int>(i));
        row->addWidget(b);
    }
    setAccessibleName(i18n("Selection"));
    // Checked by any means (a click, a key, assistive technology): picked.
    QObject::connect(&group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // Moving from one segment to another toggles both, and only the one turned on is a pick.
        if (on) picked(id);
    });
}

// Gives -1 when nothing is checked.
int SegmentedBase::current() const {
    return group_.checkedId();
}

QAbstractButton* SegmentedBase::segment(int index) const {
    return group_.button(index);
}

// A negative index clears the selection; an index without a segment changes nothing. Checking a
// new segment also runs picked, which writes nothing when called from refresh, since the bound
// value is already that one.
void SegmentedBase::check(int index) {
    if (index < 0) {
        // An exclusive group won't let its checked button be unchecked, so the rule is lifted for
        // the loop. These toggles report "off" and cause no pick.
        group_.setExclusive(false);
        for (auto* b : group_.buttons())
            b->setChecked(false);
        group_.setExclusive(true);
        return;
    }
    if (auto* b = group_.button(index)) b->setChecked(true);
}

QLabel* textLabel(const QString& text, int pixels, QFont::Weight weight, const QColor& ink,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(sized(label->font(), pixels, weight));
    if (ink.isValid()) colour(label, QPalette::WindowText, ink);
    return label;
}

QLabel* textLabel(const QString& text, int pixels, QFont::Weight weight, Theme::Colour ink,
                  QWidget* parent) {
    // The invalid colour makes the other overload leave the palette alone, so the tint alone sets
    // the ink.
    auto* label = textLabel(text, pixels, weight, QColor(), parent);
    Theme::tint(label, QPalette::WindowText, ink);
    return label;
}

namespace {

QFrame* line(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // Fills the line with the palette's Window colour, which is why both hairline overloads set
    // that role.
    line->setAutoFillBackground(true);
    return line;
}

} // namespace

QFrame* hairline(QWidget* parent, const QColor& colour) {
    auto* l = line(parent);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, colour);
    l->setPalette(p);
    return l;
}

QFrame* hairline(QWidget* parent, Theme::Colour colour) {
    auto* l = line(parent);
    Theme::tint(l, QPalette::Window, colour);
    return l;
}

// Under ControlStyle a drop-down without the focus also leaves the wheel to its parents, so
// scrolling past a quiet picker doesn't change it.
void quietPicker(QComboBox* picker) {
    picker->setFrame(false);
    picker->setFocusPolicy(Qt::NoFocus);
}

// Only a sheet that refuses focus has its policy changed, and ClickFocus lets it hold the focus
// without becoming a Tab stop.
void noStartingFocus(QWidget* sheet) {
    // Set before the sheet is shown, this is where activation puts the focus, in order with the
    // keys that follow it; clearing the focus later could undo a Tab pressed in between.
    if (sheet->focusPolicy() == Qt::NoFocus) sheet->setFocusPolicy(Qt::ClickFocus);
    sheet->setFocus(Qt::OtherFocusReason);
}

} // namespace velmo::ui
