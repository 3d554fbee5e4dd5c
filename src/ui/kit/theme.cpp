/*
 * Builds the light and dark palettes, installs one on the application and hands out the named
 * colours. The application palette is the shared state: apply sets it, current tells light from
 * dark by its Window colour, and the neutral colours are read from it at each call, while accent
 * and those after it are fixed, except warningText. Widgets that copied a colour register through
 * follow or tint, and a Follower child of the widget runs their restyle functions again when the
 * appearance flips.
 */
#include "ui/kit/theme.h"

#include "ui/kit/control_style.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace velmo::ui::Theme {

namespace {

// Redoes a widget's theme colours when the application palette turns light or dark. A window
// hears of it as PaletteChange, a widget inside one as ApplicationPaletteChange (or as
// PaletteChange when its parent's palette reaches it first).
class Follower final : public QObject {
public:
    static constexpr const char* kName = "velmo-theme-follower";

    // The widget is the parent, so the follower and its stored functions are destroyed with it.
    // Starting from the present appearance means only a later flip restyles.
    explicit Follower(QWidget& widget) : QObject(&widget), widget_(widget), shown_(current()) {
        setObjectName(QLatin1String(kName));
        widget.installEventFilter(this);
    }

    static Follower& of(QWidget& widget) {
        // The name finds the follower made earlier, so repeated registrations share one. The cast
        // relies on no other direct child bearing this name.
        if (auto* found =
                widget.findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
            return *static_cast<Follower*>(found);
        return *new Follower(widget);
    }

    void add(std::function<void()> restyle) {
        restyles_.push_back(std::move(restyle));
        restyles_.back()();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (watched == &widget_ &&
            (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange) &&
            current() != shown_) {
            // Set before the restyles run: one that calls setPalette, as tint's does, sends the
            // widget another PaletteChange, which would otherwise pass the test above and restyle
            // again without end.
            shown_ = current();
            for (const auto& restyle : restyles_)
                restyle();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& widget_;
    Appearance shown_;
    std::vector<std::function<void()>> restyles_;
};

QColor rgb(int r, int g, int b) {
    return QColor(r, g, b);
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor label() {
    return QApplication::palette().color(QPalette::WindowText);
}

} // namespace

QPalette palette(Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    const QColor window = dark ? rgb(0x1e, 0x1e, 0x1e) : rgb(0xec, 0xec, 0xec);
    const QColor base = dark ? rgb(0x28, 0x28, 0x28) : rgb(0xff, 0xff, 0xff);
    const QColor text = dark ? rgb(0xf2, 0xf2, 0xf2) : rgb(0x1d, 0x1d, 0x1f);
    const QColor secondary = dark ? rgb(0x9a, 0x9a, 0x9e) : rgb(0x63, 0x63, 0x66);
    const QColor button = dark ? rgb(0x3a, 0x3a, 0x3c) : rgb(0xf8, 0xf8, 0xf8);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? rgb(0x2e, 0x2e, 0x30) : rgb(0xf4, 0xf4, 0xf5));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, secondary);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, rgb(0xff, 0xff, 0xff));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, rgb(0xff, 0xff, 0xff));
    p.setColor(QPalette::Link, accent());
    p.setColor(QPalette::Light, dark ? rgb(0x4a, 0x4a, 0x4c) : rgb(0xff, 0xff, 0xff));
    p.setColor(QPalette::Midlight, dark ? rgb(0x40, 0x40, 0x42) : rgb(0xe4, 0xe4, 0xe4));
    p.setColor(QPalette::Mid, dark ? rgb(0x2c, 0x2c, 0x2e) : rgb(0xc4, 0xc4, 0xc4));
    p.setColor(QPalette::Dark, dark ? rgb(0x18, 0x18, 0x18) : rgb(0xa0, 0xa0, 0xa0));
    p.setColor(QPalette::Shadow, rgb(0, 0, 0));
    // The calls above set a role in every colour group, so this has to follow them to dim just the
    // disabled text; 0.35 is an alpha of about 89 out of 255.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, withAlpha(text, 0.35));
    return p;
}

void apply(QApplication& app, Appearance appearance) {
    // The application owns the style it is given; a later call finds it in place and changes only
    // the palette.
    if (!dynamic_cast<ControlStyle*>(app.style())) app.setStyle(new ControlStyle);
    // A widget under a style sheet keeps the palette it was polished with: it is polished again
    // with the new one (and its own theme colours, which follow the change meanwhile).
    std::vector<QPointer<QWidget>> styled;
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->style() != app.style()) {
            widget->style()->unpolish(widget);
            styled.emplace_back(widget);
        }
    app.setPalette(palette(appearance));
    // The palette change runs event handlers and restyle functions, so a widget may be gone by
    // now; its QPointer is then null.
    for (const auto& widget : styled)
        if (widget) widget->style()->polish(widget);
}

Appearance desktopAppearance(const QPalette& platformPalette) {
    return platformPalette.color(QPalette::Window).lightness() < 128 ? Appearance::dark
                                                                     : Appearance::light;
}

// Both window colours of palette() lie far from the cut at 128: 0x1e grey has lightness 30 (dark),
// 0xec has 236 (light). A new window colour must stay on its own side.
Appearance current() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark
                                                                             : Appearance::light;
}

void tint(QWidget* widget, QPalette::ColorRole role, Colour colour) {
    if (!colour) return; // no theme colour: the palette's own
    // Each run starts from the widget's palette of that moment, so only `role` is overridden and
    // the other roles keep their new values.
    follow(widget, [widget, role, colour] {
        QPalette p = widget->palette();
        p.setColor(role, colour());
        widget->setPalette(p);
    });
}

// Registrations add up and run in the order they were made; a second one does not replace the
// first.
void follow(QWidget* widget, std::function<void()> restyle) {
    Follower::of(*widget).add(std::move(restyle));
}

QColor ink() {
    return QApplication::palette().color(QPalette::Window);
}
QColor panel() {
    return QApplication::palette().color(QPalette::Base);
}
// A trace of the text colour, so it darkens a light window and lightens a dark one: in light, 0x1d
// at 0.045 over 0xec takes 236 to about 227.
QColor raised() {
    return withAlpha(label(), 0.045);
}
QColor raised2() {
    return withAlpha(label(), 0.09);
}
QColor line() {
    return withAlpha(label(), 0.08);
}
QColor line2() {
    return withAlpha(label(), 0.16);
}
QColor text() {
    return label();
}
QColor muted() {
    return QApplication::palette().color(QPalette::PlaceholderText);
}

QColor accent() {
    return rgb(8, 123, 230);
}
QColor rec() {
    return rgb(255, 77, 77);
}
QColor zoom() {
    return rgb(233, 163, 36);
}
QColor cut() {
    return rgb(228, 110, 98);
}
QColor mask() {
    return rgb(110, 106, 228);
}
QColor caption() {
    return rgb(31, 157, 143);
}
QColor annotation() {
    return rgb(214, 64, 159);
}
QColor speed() {
    return rgb(58, 143, 214);
}
QColor scene() {
    return rgb(98, 168, 58);
}
QColor textScreen() {
    return rgb(217, 130, 43);
}
QColor section() {
    return rgb(142, 91, 217);
}
QColor good() {
    return rgb(52, 168, 83);
}
QColor warning() {
    return rgb(240, 140, 30);
}
// darker(160) divides the brightness by 1.6, so (240, 140, 30) becomes roughly (150, 88, 19).
QColor warningText() {
    return current() == Appearance::dark ? warning() : warning().darker(160);
}

} // namespace velmo::ui::Theme
