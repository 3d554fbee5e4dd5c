/*
 * Without an argument, prints a table of the music tracks; with a track's name, in whatever case,
 * prints the path of its file.
 */
#include "app/cli.h"
#include "model/unicode_text.h"
#include "tools/music_library.h"

#include <fmt/format.h>

namespace velmo {

void CLI::music(Arguments& arguments) {
    const auto& tracks = MusicLibrary::tracks();
    if (arguments.empty()) {
        std::string text;
        for (const auto& t : tracks)
            text += fmt::format("{}\t{}\t{} bpm\n", t.name, t.mood, int(t.bpm));
        text.pop_back();
        print(text);
        return;
    }
    // An argument such as "-x" goes to noMoreArguments while still in the list, before it can be
    // taken for a track name; a lone "-" is looked up as a name.
    if (arguments.front().size() > 1 && arguments.front().front() == '-') noMoreArguments(arguments);
    const std::string word = arguments.front();
    arguments.erase(arguments.begin());
    noMoreArguments(arguments);
    for (const auto& t : tracks)
        if (text::equalIgnoringCase(t.name, word)) return print(MusicLibrary::file(t).string());
    throw Failure{"No track called “" + word + "”.", 1};
}

} // namespace velmo
