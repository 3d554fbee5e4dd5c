#include "app/cli.h"
#include "model/captions.h"
#include "model/json.h"
#include "model/time_map.h"
#include "model/velmo_error.h"

namespace velmo {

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
    try {
        writeFileAtomically(expandedPath(*out), text);
    } catch (const VelmoError& e) {
        throw Failure{e.what(), 1};
    }
    print(*out);
}

} // namespace velmo
