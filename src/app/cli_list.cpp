#include "app/cli.h"
#include "model/timecode.h"
#include "platform/paths.h"

namespace velmo {

void CLI::list(Arguments& arguments) {
    const auto takes = Project::all(paths::libraryDir());
    if (flag("--json", arguments)) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& take : takes)
            out.push_back(summary(*take));
        return printJson(out);
    }
    if (takes.empty()) return print("Your library is empty.");
    std::string text;
    for (const auto& take : takes) {
        text += timecode(take->recording.duration) + "\t" + take->displayName() + "\t" +
                take->folder().filename().string() + "\n";
    }
    text.pop_back();
    print(text);
}

} // namespace velmo
