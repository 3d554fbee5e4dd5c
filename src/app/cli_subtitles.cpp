/*
 * Turns a take's captions into SRT or, with --vtt, VTT text, and prints it or writes it to the
 * file given by --out. The options are read before the take's word, and a take without captions
 * fails before any text is made.
 */
#include "app/cli.h"
#include "model/captions.h"
#include "model/time_map.h"
#include "model/unicode_text.h"
#include "model/velmo_error.h"
#include "model/whole_file.h"
#include "platform/files/file_destination.h"

namespace velmo {

namespace fs = std::filesystem;

void CLI::subtitles(Arguments& arguments) {
    const bool vtt = flag("--vtt", arguments);
    const std::optional<std::string> out = option("--out", arguments);
    const Project::Ptr take = takeWord("subtitles", arguments);
    const Edit& edit = take->edit();
    if (edit.captions.empty())
        throw Failure{"This take has no captions. Make them with `velmo captions`.", 1};
    const TimeMap map = TimeMap::finished(take->recording.duration, edit);
    const std::string text =
        vtt ? Captions::vtt(edit.captions, map) : Captions::srt(edit.captions, map);
    if (!out) return print(text);
    const fs::path to = expandedPath(*out);
    // The destination is checked before the write, so a refused one is left untouched. A
    // VelmoError from either step becomes a Failure with code 1.
    try {
        checkFileDestination(to, FileDestination::ofTake("subtitles", vtt ? "Demo.vtt" : "Demo.srt",
                                                         take->folder(), edit));
        writeFileAtomically(to, text);
    } catch (const VelmoError& e) {
        throw Failure{e.what(), 1};
    }
    // As the user wrote it, with no control character reaching the terminal.
    print(text::printable(*out));
}

} // namespace velmo
