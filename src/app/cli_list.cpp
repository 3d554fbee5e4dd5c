/*
 * Lists the takes in the library, as tab-separated rows or as JSON. Folders that hold no usable
 * take come first: unreadable and interrupted ones are each reported through say, and the listing
 * itself goes through print.
 */
#include "app/cli.h"
#include "model/interrupted_takes.h"
#include "model/json.h"
#include "model/timecode.h"
#include "model/unicode_text.h"
#include "platform/files/paths.h"

namespace velmo {

void CLI::list(Arguments& arguments) {
    const bool asJson = flag("--json", arguments);
    noMoreArguments(arguments);
    const auto problem = libraryProblem();
    // A missing library is only empty; a file in its place is a mistake to point out.
    std::error_code ec;
    if (problem && std::filesystem::exists(paths::libraryDir(), ec)) throw Failure{*problem, 1};
    std::vector<Project::Unreadable> unreadable;
    const auto takes = Project::all(paths::libraryDir(), &unreadable);
    for (const auto& take : unreadable)
        say("velmo: The take “" + text::printable(take.folder.filename().string()) +
            "” can't be read: " + text::printable(take.reason) + ".");
    for (const auto& folder : interruptedTakes(paths::libraryDir()))
        say("velmo: " + interruptedNote(folder));
    // With --json an empty library still prints an array, and a missing library folder is
    // mentioned through say instead of taking the listing's place.
    if (asJson) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& take : takes)
            out.push_back(summary(*take));
        if (problem) say("velmo: " + text::printable(*problem));
        return printJson(out);
    }
    if (takes.empty()) return print(text::printable(problem.value_or("Your library is empty.")));
    std::string rows;
    for (const auto& take : takes) {
        rows += timecode(take->recording.duration) + "\t" + text::printable(take->displayName()) +
                "\t" + text::printable(take->folder().filename().string()) + "\n";
    }
    // The empty list has returned above, so rows ends in a newline here, and that last one is
    // dropped.
    rows.pop_back();
    print(rows);
}

} // namespace velmo
