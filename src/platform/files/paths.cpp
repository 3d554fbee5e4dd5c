/*
 * Works out the program's folders from environment variables, with defaults under the home folder.
 * Nothing is cached or created here, so each call sees the environment as it is then, and a
 * returned path may not exist. The program's own overrides win when non-empty and are taken even
 * when relative, while XDG variables count only when absolute. home() anchors the defaults.
 */
#include "platform/files/paths.h"

#include "model/string_table.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace velmo::paths {
namespace fs = std::filesystem;

namespace {

// An environment folder counts only when it is an absolute path, as the XDG rules say.
const char* absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    return (v && v[0] == '/') ? v : nullptr;
}

} // namespace

fs::path home() {
    // An empty HOME counts as unset, and "/" is the last resort, so callers can append to the
    // result.
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

fs::path configDir() {
    // The override is the folder itself: no "velmo" is added to it.
    if (const char* v = std::getenv("VELMO_CONFIG_DIR"); v && *v) return v;
    if (const char* v = absoluteEnv("XDG_CONFIG_HOME")) return fs::path(v) / "velmo";
    return home() / ".config" / "velmo";
}

fs::path xdgConfigHome() {
    if (const char* v = absoluteEnv("XDG_CONFIG_HOME")) return v;
    return home() / ".config";
}

fs::path dataHome() {
    if (const char* v = absoluteEnv("XDG_DATA_HOME")) return v;
    return home() / ".local" / "share";
}

fs::path dataDir() {
    return dataHome() / "Velmo";
}

fs::path cacheDir() {
    if (const char* v = absoluteEnv("XDG_CACHE_HOME")) return fs::path(v) / "Velmo";
    return home() / ".cache" / "Velmo";
}

namespace {

// A folder from user-dirs.dirs, which holds lines like XDG_VIDEOS_DIR="$HOME/Videos"; else
// `fallback` in the home folder.
fs::path userDir(std::string_view name, const char* fallback) {
    std::ifstream in(xdgConfigHome() / "user-dirs.dirs");
    const std::string key = std::string(name) + "=\"";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        auto end = line.rfind('"');
        // With no closing quote, rfind finds the opening one: for XDG_VIDEOS_DIR=" that is index
        // 15, below the key's 16, and the length below would wrap around.
        if (end == std::string::npos || end < key.size()) break;
        std::string value = line.substr(key.size(), end - key.size());
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            // Appending a path that starts with "/" would replace home() instead of extending it,
            // so "/Videos" becomes "Videos".
            while (!rest.empty() && rest.front() == '/')
                rest.erase(rest.begin());
            // "$HOME/" alone means the user turned the folder off; fall back below.
            if (!rest.empty()) return home() / rest;
        } else if (!value.empty() && value.front() == '/') {
            return value;
        }
        // The first line with the key decides, even when its value is unusable.
        break;
    }
    return home() / fallback;
}

} // namespace

fs::path videosDir() {
    return userDir("XDG_VIDEOS_DIR", untranslated("Videos"));
}

fs::path picturesDir() {
    return userDir("XDG_PICTURES_DIR", untranslated("Pictures"));
}

fs::path libraryDir() {
    if (const char* v = std::getenv("VELMO_LIBRARY"); v && *v) return v;
    return videosDir() / "Velmo";
}

fs::path runtimeDir() {
    if (const char* v = absoluteEnv("XDG_RUNTIME_DIR")) return v;
    return cacheDir();
}

} // namespace velmo::paths
