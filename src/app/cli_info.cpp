#include "app/cli.h"
#include "model/timecode.h"
#include "model/unicode_text.h"

#include <cmath>
#include <fmt/format.h>

namespace velmo {

namespace {

// Truncated toward zero; sizes beyond a whole number's range (only in a hand-edited document)
// are shown as they are.
std::string whole(double v) {
    if (std::isfinite(v) && std::abs(v) < 9.2e18) return fmt::format("{}", std::int64_t(v));
    return fmt::format("{}", v);
}

} // namespace

void CLI::info(Arguments& arguments) {
    const bool asJson = flag("--json", arguments);
    // Nothing shown here comes from the pointer and activity tracks.
    const auto take = takeWord("info", arguments, Detail::summary);
    if (asJson) {
        if (take->unreadableEntries > 0)
            say("velmo: " + unreadableNote(take->unreadableEntries, "of this take"));
        return printJson(summary(*take));
    }
    const Recording& r = take->recording;
    const Edit& edit = take->edit();
    print(fmt::format("{}\n  {}\n  {}, {}×{}", text::printable(take->displayName()),
                      text::printable(take->folder().string()), timecode(r.duration),
                      whole(r.pixelSize.width), whole(r.pixelSize.height)));
    print(fmt::format("  {} zooms, {} cuts, {} caption lines{}", edit.zooms.size(),
                      edit.cuts.size(), edit.captions.size(), r.hasCamera ? ", camera" : ""));
    if (take->unreadableEntries > 0)
        print(fmt::format("  {} unreadable {}", take->unreadableEntries,
                          take->unreadableEntries == 1 ? "entry" : "entries"));
}

} // namespace velmo
