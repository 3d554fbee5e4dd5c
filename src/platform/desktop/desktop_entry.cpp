#include "platform/desktop/desktop_entry.h"

#include "model/string_table.h"
#include "model/whole_file.h"
#include "platform/files/paths.h"
#include "platform/process/child_process.h"
#include "platform/process/log.h"

#include <algorithm>
#include <unistd.h>

namespace velmo {

namespace {

namespace fs = std::filesystem;

// Beside our data folder: $XDG_DATA_HOME/applications.
fs::path applicationsDir() {
    return paths::dataDir().parent_path() / "applications";
}

// xdg-mime from the usual places only: never whatever an odd PATH names.
std::optional<std::string> xdgMime() {
    for (const char* path : {"/usr/bin/xdg-mime", "/bin/xdg-mime"})
        if (::access(path, X_OK) == 0) return path;
    return std::nullopt;
}

} // namespace

std::optional<std::string> desktopEntryText(const fs::path& executable) {
    const std::string path = executable.string();
    if (path.empty() || path.front() != '/') return std::nullopt;
    // Inside a quoted Exec argument these would need two levels of escaping; such a path is
    // refused rather than risk a command line that means something else.
    if (std::any_of(path.begin(), path.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7f || c == '"' || c == '\\' || c == '$' || c == '`' ||
                   c == '%';
        }))
        return std::nullopt;
    return untranslated("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Brisora Recorder\n"
                        "Comment=Record your screen and edit the recording\n"
                        "Exec=\"") +
           path +
           "\" --open-url %u\n"
           "Terminal=false\n"
           "Categories=AudioVideo;Video;Recorder;\n"
           "MimeType=x-scheme-handler/velmo;\n"
           "StartupWMClass=velmo\n";
}

bool installDesktopEntry(const fs::path& executable) {
    const auto text = desktopEntryText(executable);
    if (!text) {
        syslog::error("desktop",
                      "The program's path can't go into a desktop entry: " + executable.string());
        return false;
    }
    const fs::path entry = applicationsDir() / "velmo.desktop";
    try {
        std::string current;
        try {
            current = readFile(entry, 64 * 1024);
        } catch (const std::exception&) {
            // Missing or unreadable: written afresh.
        }
        if (current == *text) return true;
        fs::create_directories(entry.parent_path());
        writeFileAtomically(entry, *text);
    } catch (const std::exception& e) {
        syslog::error("desktop", std::string("Couldn't write the desktop entry: ") + e.what());
        return false;
    }
    if (auto mime = xdgMime())
        startDetached({*mime, "default", "velmo.desktop", "x-scheme-handler/velmo"});
    return true;
}

} // namespace velmo
