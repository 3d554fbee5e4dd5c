/*
 * Decides from environment variables and installed files whether a portal file chooser can be
 * used. The session check stops early without a bus, then works out the folders and hands them to
 * the search. The search wants the front end's service file before it opens any back end's
 * description. Nothing is kept between calls.
 */
#include "platform/desktop/file_chooser_portal.h"

#include "platform/files/paths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmo {

namespace {

constexpr const char* kFileChooser = "org.freedesktop.impl.portal.FileChooser";

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The portal serves an interface from a back end that lists it in "Interfaces=": first one whose
// "UseIn=" names the desktop, else any.
bool implementsFileChooser(const std::filesystem::path& portalFile) {
    // A file that can't be opened yields no lines and so counts as not implementing the chooser.
    std::ifstream in(portalFile);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("Interfaces=")) continue;
        // "Interfaces=a;b;" is split into "a" and "b", and each name is compared whole.
        std::istringstream names(line.substr(line.find('=') + 1));
        for (std::string name; std::getline(names, name, ';');)
            if (name == kFileChooser) return true;
    }
    return false;
}

} // namespace

bool portalFileChooserInstalled(const std::filesystem::path& portalsDir,
                                const std::vector<std::filesystem::path>& dataDirs) {
    std::error_code ec;
    bool frontEnd = false;
    for (const auto& dir : dataDirs)
        frontEnd = frontEnd ||
                   std::filesystem::exists(
                       dir / "dbus-1" / "services" / "org.freedesktop.portal.Desktop.service", ec);
    if (!frontEnd) return false;
    // A missing or unreadable folder sets `ec`, which ends the loop before `it` is dereferenced:
    // the answer is then false, not an exception.
    for (std::filesystem::directory_iterator it(portalsDir, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().extension() == ".portal" && implementsFileChooser(it->path())) return true;
    return false;
}

bool desktopOffersPortalFileChooser() {
    const bool bus = !envText("DBUS_SESSION_BUS_ADDRESS").empty() ||
                     std::filesystem::exists(paths::runtimeDir() / "bus");
    if (!bus) return false;
    std::string portals = envText("XDG_DESKTOP_PORTAL_DIR");
    if (portals.empty()) portals = "/usr/share/xdg-desktop-portal/portals";
    std::string data = envText("XDG_DATA_DIRS");
    if (data.empty()) data = "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> dataDirs;
    std::istringstream dirs(data);
    // "/a::/b" gives two folders; an empty entry would become a relative path, looked up from the
    // working directory.
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty()) dataDirs.emplace_back(dir);
    return portalFileChooserInstalled(portals, dataDirs);
}

} // namespace velmo
