#pragma once

#include "model/flag.h"
#include "model/project.h"
#include "model/style.h"
#include "render/composition/exporter.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmo {

// The steps of the after-recording automation that the command line also uses on their own.
// Stateless; call from a worker thread or the command line's thread.
struct Automations {
    // The style the named look gives on top of `current`: a saved look (keeping the current crop
    // and aspect) wins over a starter of the same name; none when no look has that name.
    static std::optional<Style> style(const std::string& name, const Style& current);

    // Exports a take with the preset of that identifier to `to`. Throws VelmoError "There's no
    // export preset called “…”." before anything is written, or the export's own error.
    static std::filesystem::path
    exportTake(const Project& take, const std::string& preset, const std::filesystem::path& to,
               const std::function<void(double)>& progress, const Flag* cancelled = nullptr,
               Exporter::Placement placement = Exporter::Placement::replace);
};

} // namespace velmo
