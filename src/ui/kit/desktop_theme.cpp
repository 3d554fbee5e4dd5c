/*
 * Picks light or dark from the portal's latest report, or from a fallback settled once at
 * construction, and applies the theme again only when the result changes.
 */
#include "ui/kit/desktop_theme.h"

#include <QApplication>
#include <optional>

namespace velmo::ui {

namespace {

std::optional<Appearance> appearanceOf(ColourScheme scheme) {
    if (scheme == ColourScheme::dark) return Appearance::dark;
    if (scheme == ColourScheme::light) return Appearance::light;
    return std::nullopt;
}

} // namespace

// The palette is read for the fallback before the first apply.
DesktopTheme::DesktopTheme(QApplication& app, const std::string& busAddress)
    : app_(app), fallback_(appearanceOf(schemeOfDesktopFiles())
                               .value_or(Theme::desktopAppearance(QApplication::palette()))),
      appearance_(fallback_) {
    Theme::apply(app_, appearance_);
    portal_ = DesktopAppearance::follow([this](ColourScheme s) { follow(s); }, busAddress);
}

DesktopTheme::~DesktopTheme() = default;

// With a light fallback, a report of dark switches to dark, and a later one without a preference
// goes back to light.
void DesktopTheme::follow(ColourScheme portal) {
    const Appearance next = appearanceOf(portal).value_or(fallback_);
    if (next == appearance_) return;
    appearance_ = next;
    Theme::apply(app_, appearance_);
}

} // namespace velmo::ui
