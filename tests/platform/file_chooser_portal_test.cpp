/*
 * Checks when a desktop file chooser portal counts as installed, judged from files on disk. Each
 * case builds its own small tree, with an optional D-Bus service file for the front end and some
 * portal descriptions for the back ends, and asks portalFileChooserInstalled about it.
 */
#include "platform/desktop/file_chooser_portal.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(FileChooserPortal, OfferedOnlyWithTheFrontEndAndABackEndThatChoosesFiles) {
    const std::string gtk = "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gtk\n"
                            "Interfaces=org.freedesktop.impl.portal.FileChooser;"
                            "org.freedesktop.impl.portal.AppChooser;\nUseIn=gnome\n";
    const std::string wlr = "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.wlr\n"
                            "Interfaces=org.freedesktop.impl.portal.Screenshot;"
                            "org.freedesktop.impl.portal.ScreenCast;\nUseIn=wlroots;sway;\n";
    struct Case {
        const char* name;
        bool frontEnd;
        // File names and their texts. The last row's X-Interfaces key would fool a plain search
        // for the interface name.
        std::vector<std::pair<std::string, std::string>> portals;
        bool offered;
    } cases[] = {
        {"file chooser back end", true, {{"wlr.portal", wlr}, {"gtk.portal", gtk}}, true},
        {"screen cast only", true, {{"wlr.portal", wlr}}, false},
        {"no front end", false, {{"gtk.portal", gtk}}, false},
        {"no back end at all", true, {}, false},
        // Only *.portal files count, and only their interface list.
        {"other files",
         true,
         {{"gtk.portal.bak", gtk},
          {"x.portal", "X-Interfaces=org.freedesktop.impl.portal.FileChooser;\n"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so files of an earlier row can't satisfy a later one.
        TempDir dir;
        if (c.frontEnd)
            write(dir / "share/dbus-1/services/org.freedesktop.portal.Desktop.service",
                  "[D-BUS Service]\n");
        // With no entries the portals folder is never created, so a missing folder has to give
        // false too.
        for (const auto& [name, text] : c.portals)
            write(dir / "portals" / name, text);
        // The first data folder doesn't exist, so the search has to go on to the second to find
        // the service file.
        EXPECT_EQ(portalFileChooserInstalled(dir / "portals", {dir / "missing", dir / "share"}),
                  c.offered);
    }
}

} // namespace
} // namespace velmo::test
