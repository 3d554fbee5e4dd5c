#include "app/automations.h"
#include "app/cli.h"
#include "app/gui_session.h"
#include "model/unicode_text.h"
#include "platform/files/paths.h"
#include "platform/process/interrupts.h"
#include "render/composition/export_name.h"

#include <cstdio>
#include <unistd.h>

namespace velmo {

namespace {

namespace fs = std::filesystem;

} // namespace

fs::path CLI::expandedPath(const std::string& text) {
    // No name at all: the destination check says so in its own words.
    if (text.empty()) return {};
    fs::path p = text;
    if (text == "~")
        p = paths::home();
    else if (text.rfind("~/", 0) == 0)
        p = paths::home() / text.substr(2);
    return fs::absolute(p);
}

void CLI::exportCommand(Arguments& arguments) {
    const std::string preset = option("--preset", arguments).value_or("web");
    const std::optional<std::string> look = option("--look", arguments);
    const std::optional<std::string> out = option("--out", arguments);
    const Project::Ptr take = takeWord("export", arguments);
    if (take->unreadableEntries > 0)
        say("velmo: " + unreadableNote(take->unreadableEntries, "of this take"));

    if (look) {
        const auto style = Automations::style(*look, take->edit().style);
        if (!style) throw Failure{"No look called “" + *look + "”. Try `velmo looks`.", 1};
        // For this export only: the take is not saved.
        Edit edit = take->edit();
        edit.style = *style;
        take->setEdit(std::move(edit));
    }

    // A name the command chooses itself never replaces a file, even one that appears meanwhile.
    fs::path destination;
    auto placement = Exporter::Placement::replace;
    if (out) {
        destination = expandedPath(*out);
    } else {
        const fs::path folder = paths::videosDir();
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw Failure{
                "Couldn't create the folder “" + folder.string() + "”: " + ec.message() + ".", 1};
        destination = folder / (exportBaseName(take->displayName()) + ".mp4");
        placement = Exporter::Placement::keepExisting;
    }

    Flag shown;
    auto printer = [&shown](double fraction) {
        if (!::isatty(STDERR_FILENO)) return;
        char line[32];
        const int n = std::snprintf(line, sizeof line, "\rExporting %3.0f%%", fraction * 100);
        if (n > 0 && ::write(STDERR_FILENO, line, std::size_t(n)) < 0) return;
        shown.set();
    };
    ensureGuiApplication();
    // Ctrl-C, SIGTERM and SIGHUP cancel the export, which removes its hidden file before the
    // process ends.
    const Interrupts::Watch watch;
    fs::path written;
    try {
        written = Automations::exportTake(
            *take, preset, destination, printer, &Interrupts::flag(), placement,
            [](const std::string& note) { say("velmo: " + text::printable(note)); });
    } catch (...) {
        if (shown.on()) say("");
        throw;
    }
    if (shown.on()) say("");
    print(text::printable(written.string()));
}

} // namespace velmo
