/*
 * Checks how a theme variable and the texts of GTK and KDE settings files together decide one
 * colour scheme, using a table of inputs run through schemeOfDesktopFiles.
 */
#include "platform/desktop/desktop_appearance.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

TEST(DesktopAppearance, GtkAndKdeSettingsInTheirOrder) {
    const std::string preferDark = "[Settings]\ngtk-application-prefer-dark-theme=1\n";
    // The spaces around the equals sign matter: if they weren't trimmed, the key would be missed
    // and the row pairing this with breezeDark would come out dark instead of light.
    const std::string adwaita = "[Settings]\ngtk-theme-name = Adwaita\n";
    const std::string breezeDark = "[General]\nColorScheme=BreezeDark\n";
    struct Case {
        // An empty string is a source with nothing to say; three of them give unknown.
        std::string variable, gtk, kde;
        ColourScheme scheme;
    } cases[] = {
        {"", "", "", ColourScheme::unknown},
        {"Adwaita:dark", "", "", ColourScheme::dark},
        {"Adwaita", preferDark, breezeDark, ColourScheme::light}, // the variable wins
        {"", preferDark, "", ColourScheme::dark},
        {"", "[Settings]\ngtk-application-prefer-dark-theme=true\n", "", ColourScheme::dark},
        {"", "[Settings]\ngtk-theme-name=Arc-Dark\n", "", ColourScheme::dark},
        {"", adwaita, breezeDark, ColourScheme::light}, // GTK before KDE
        {"", "", breezeDark, ColourScheme::dark},
        {"", "", "[General]\nColorScheme=BreezeLight\n", ColourScheme::light},
        // Keys outside their section say nothing.
        {"", "gtk-application-prefer-dark-theme=1\n", "[KDE]\nColorScheme=BreezeDark\n",
         ColourScheme::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(schemeOfDesktopFiles(c.variable, c.gtk, c.kde), c.scheme)
            << c.variable << "|" << c.gtk << "|" << c.kde;
}

} // namespace
} // namespace velmo::test
