#include "app/cli.h"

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

void CLI::help(Arguments&) {
    print(helpText());
}

} // namespace velmo
