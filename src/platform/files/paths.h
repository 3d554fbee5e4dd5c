#pragma once

#include <filesystem>

namespace velmo::paths {

// $HOME, or the password database's home when HOME is unset.
std::filesystem::path home();

// Where settings.json lives: $VELMO_CONFIG_DIR, else $XDG_CONFIG_HOME/velmo (~/.config/velmo).
std::filesystem::path configDir();

// $XDG_CONFIG_HOME, else ~/.config: where desktop settings (GTK, KDE) live.
std::filesystem::path xdgConfigHome();

// $XDG_DATA_HOME, else ~/.local/share: where the desktop's shared data (the Trash) lives.
std::filesystem::path dataHome();

// Application data ("Velmo" under $XDG_DATA_HOME, ~/.local/share) and caches ($XDG_CACHE_HOME).
std::filesystem::path dataDir();
std::filesystem::path cacheDir();

// The user's videos folder from user-dirs.dirs (XDG_VIDEOS_DIR), else ~/Videos.
std::filesystem::path videosDir();
// The user's pictures folder (XDG_PICTURES_DIR), else ~/Pictures.
std::filesystem::path picturesDir();

// The take library: $VELMO_LIBRARY, else the videos folder + "/Velmo".
std::filesystem::path libraryDir();

// $XDG_RUNTIME_DIR, else the cache folder (per-user sockets and locks).
std::filesystem::path runtimeDir();

} // namespace velmo::paths
