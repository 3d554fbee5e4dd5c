#include "app/cli.h"

#include "model/velmo_error.h"
#include "velmo_version.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

namespace velmo {

const char* CLI::helpText() {
    return "velmo: work with your Brisora Recorder recordings from the terminal.\n"
           "\n"
           "  velmo list [--json]                 Takes in your library, newest first\n"
           "  velmo info <take> [--json]          Details of a take\n"
           "  velmo export <take> [options]       Render a video\n"
           "      --preset best|web|small|4k        Quality (default web)\n"
           "      --look <name>                     Apply a look to this export only\n"
           "      --out <file>                      Where to save it (default: ~/Videos)\n"
           "  velmo subtitles <take> [--vtt] [--out <file>]\n"
           "  velmo captions <take> [--language en-US]    Make captions from the voice\n"
           "  velmo clean-voice <take>            Clean up the voice\n"
           "  velmo automate <take>               Run your after-recording automation\n"
           "  velmo looks                         Starter and saved looks\n"
           "  velmo music [name]                  List the music library, or save a track\n"
           "  velmo record start|pause|resume|stop    Control the app (allow this in Settings "
           "first)\n"
           "  velmo version\n"
           "\n"
           "<take> is \"latest\", a folder path, or a take's name.";
}

void CLI::say(const std::string& text) {
    std::string line = text + "\n";
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= std::size_t(n);
    }
}

namespace {

void perform(std::vector<std::string>& args) {
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        std::printf("%s\n", CLI::helpText());
        return;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "version") {
        std::printf("%s\n", kVersion);
        return;
    }
    throw CLI::Failure{"Unknown command “" + command + "”. Try `velmo help`.", 2};
}

} // namespace

std::int32_t CLI::run(std::vector<std::string> arguments) {
    try {
        perform(arguments);
        std::fflush(stdout);
        return 0;
    } catch (const Failure& f) {
        std::fflush(stdout);
        say("velmo: " + f.message);
        return f.code;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        say(std::string("velmo: ") + e.what());
        return 1;
    }
}

} // namespace velmo
