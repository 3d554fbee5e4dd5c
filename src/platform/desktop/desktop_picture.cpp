/*
 * Finds the picture file that the running desktop uses as its wallpaper. XDG_CURRENT_DESKTOP
 * selects rows of a table, and each row's reader fetches the raw setting from GSettings or a
 * configuration file. localPath() makes a path of that text and pictureIn() an existing file. The
 * first desktop that gets through all these steps wins; if none does, the error tells a picture
 * that is gone from one that was never named.
 */
#include "platform/desktop/desktop_picture.h"

#include "model/string_table.h"
#include "model/velmo_error.h"
#include "platform/files/paths.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gio/gio.h>
#include <sstream>
#include <vector>

namespace velmo {

namespace fs = std::filesystem;

namespace desktop_picture {

std::optional<fs::path> localPath(const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '/') return fs::path(text);
    gchar* name = g_filename_from_uri(text.c_str(), nullptr, nullptr);
    if (!name) return std::nullopt;
    fs::path out(name);
    g_free(name);
    return out;
}

std::optional<std::string> fromPlasma(const std::string& appletsrc) {
    std::istringstream lines(appletsrc);
    std::string line;
    bool inImage = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Searched for within the line, since the header starts with groups that vary, as in
            // "[Containments][1][Wallpaper][org.kde.image][General]". Each header sets the flag
            // anew, so an Image= line of another section is passed over.
            inImage = line.find("[Wallpaper][org.kde.image][General]") != std::string::npos;
            continue;
        }
        if (inImage && line.rfind("Image=", 0) == 0) return line.substr(6);
    }
    return std::nullopt;
}

namespace {

std::string unescapeXml(std::string s) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    // "&amp;" comes last so that text is decoded just once: "&amp;lt;" becomes "&lt;", not "<".
    // Going on from at + 1 likewise keeps a new "&" from being read as the start of another
    // entity.
    for (const auto& [from, to] : entities)
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::char_traits<char>::length(from), to);
    return s;
}

} // namespace

std::optional<std::string> fromXfconf(const std::string& xml) {
    const std::string key = "name=\"last-image\"";
    const std::size_t at = xml.find(key);
    if (at == std::string::npos) return std::nullopt;
    // The end of the tag bounds the search: a value found beyond it belongs to a later property,
    // and this one then counts as having none.
    const std::size_t end = xml.find('>', at);
    const std::size_t value = xml.find("value=\"", at);
    if (value == std::string::npos || value > end) return std::nullopt;
    // 7 is the length of value=" with its quote.
    const std::size_t start = value + 7;
    const std::size_t close = xml.find('"', start);
    if (close == std::string::npos) return std::nullopt;
    return unescapeXml(xml.substr(start, close - start));
}

} // namespace desktop_picture

namespace {

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A key of an installed schema; nothing when the schema or the key is not there.
std::optional<std::string> gsetting(const char* schemaId, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    // Looked up first because GSettings aborts the whole program when asked for a schema or key
    // that isn't installed. TRUE searches the parent sources too.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema) return std::nullopt;
    std::optional<std::string> out;
    if (g_settings_schema_has_key(schema, key)) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* value = g_settings_get_string(settings, key);
        // An empty setting counts as none. The text is copied into out before g_free() releases
        // it.
        if (value && *value) out = value;
        g_free(value);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return out;
}

fs::path configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    return xdg && *xdg ? fs::path(xdg) : paths::home() / ".config";
}

// A wallpaper package of Plasma is a folder: its largest picture stands for it.
std::optional<fs::path> pictureIn(const fs::path& path) {
    // With an error code, the file tests answer false instead of throwing, so an unreadable path
    // ends as no picture.
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return path;
    if (!fs::is_directory(path, ec)) return std::nullopt;
    std::optional<fs::path> best;
    std::uintmax_t bestSize = 0;
    for (const auto& entry : fs::directory_iterator(path / "contents" / "images", ec)) {
        // Size is in bytes, not pixels. Anything but a regular file counts as 0, and since only a
        // larger size replaces the best, empty files are never chosen and the first of two equals
        // stays.
        std::uintmax_t size = entry.is_regular_file(ec) ? entry.file_size(ec) : 0;
        if (!ec && size > bestSize) {
            best = entry.path();
            bestSize = size;
        }
    }
    return best;
}

std::optional<std::string> gnome() {
    std::optional<std::string> scheme = gsetting("org.gnome.desktop.interface", "color-scheme");
    // Without a dark picture, the ordinary one below is used even under a dark scheme.
    if (scheme && *scheme == "prefer-dark")
        if (auto dark = gsetting("org.gnome.desktop.background", "picture-uri-dark")) return dark;
    return gsetting("org.gnome.desktop.background", "picture-uri");
}
std::optional<std::string> cinnamon() {
    return gsetting("org.cinnamon.desktop.background", "picture-uri");
}
std::optional<std::string> mate() {
    return gsetting("org.mate.background", "picture-filename");
}
std::optional<std::string> plasma() {
    auto text = readText(configHome() / "plasma-org.kde.plasma.desktop-appletsrc");
    return text ? desktop_picture::fromPlasma(*text) : std::nullopt;
}
std::optional<std::string> xfce() {
    auto text =
        readText(configHome() / "xfce4" / "xfconf" / "xfce-perchannel-xml" / "xfce4-desktop.xml");
    return text ? desktop_picture::fromXfconf(*text) : std::nullopt;
}

} // namespace

namespace {

using Reader = std::optional<std::string> (*)();
// The name also serves as the key by which desktopPicture() finds the row again, so it must be
// unique in the table.
struct Desktop {
    const char* name; // as XDG_CURRENT_DESKTOP names it
    const char* alias;
    Reader read;
};
// GNOME last: asked only when no other desktop is known to run.
constexpr Desktop kDesktops[] = {{"X-Cinnamon", untranslated("Cinnamon"), &cinnamon},
                                 {"MATE", nullptr, &mate},
                                 {"KDE", nullptr, &plasma},
                                 {"XFCE", nullptr, &xfce},
                                 {"GNOME", nullptr, &gnome}};

// Compares whole names, case included. For "ubuntu:GNOME" it tests positions 0 to 5, then 7 to 11,
// and stops when start is 13, past the size of 12. An empty text gets one pass with an empty name,
// which matches no row.
bool names(const std::string& running, const Desktop& d) {
    std::size_t start = 0;
    // A list of names: "ubuntu:GNOME".
    while (start <= running.size()) {
        std::size_t end = running.find(':', start);
        if (end == std::string::npos) end = running.size();
        const std::string one = running.substr(start, end - start);
        if (one == d.name || (d.alias && one == d.alias)) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// The result follows the table's order, not that of the variable. When no row matches, every
// desktop is returned, so an unknown or unset name still gets a try.
std::vector<std::string> desktop_picture::desktopsToRead(const std::string& running) {
    std::vector<std::string> out;
    for (const Desktop& d : kDesktops)
        if (names(running, d)) out.emplace_back(d.name);
    if (!out.empty()) return out;
    for (const Desktop& d : kDesktops)
        out.emplace_back(d.name);
    return out;
}

fs::path desktopPicture() {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    std::optional<std::string> gone;
    for (const std::string& name : desktop_picture::desktopsToRead(current ? current : "")) {
        // Needs no check for the end: the names come from this same table.
        const Desktop* d = std::find_if(std::begin(kDesktops), std::end(kDesktops),
                                        [&](const Desktop& x) { return name == x.name; });
        auto named = d->read();
        if (!named) continue;
        const auto path = desktop_picture::localPath(*named);
        if (path)
            if (auto picture = pictureIn(*path)) return *picture;
        // Keeps the first failure for the message, as a path where there is one, otherwise as the
        // raw setting, and goes on to the next desktop.
        if (!gone) gone = path ? path->string() : *named;
    }
    if (gone)
        throw VelmoError("The desktop's wallpaper “%1” isn't there, so it can't be used.", {*gone});
    throw VelmoError("The desktop doesn't name a wallpaper picture.");
}

} // namespace velmo
