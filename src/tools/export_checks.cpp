/*
 * Collects the warnings about an export as localized sentences, in a fixed order: assets, sound,
 * captions, music, size and length. The checks don't depend on one another, so several sentences
 * can appear together, and an empty list means that none applied. Neither the edit nor the
 * recording is changed.
 */
#include "model/looks.h"
#include "model/open_beneath.h"
#include "model/string_table.h"
#include "model/take_path.h"
#include "model/time_map.h"
#include "render/composition/composition_builder.h"
#include "tools/production_tools.h"

#include <algorithm>

namespace velmo {

namespace {

constexpr std::int64_t kLargeExport = 500'000'000; // bytes; exactly this much passes
constexpr double kShortestVideo = 0.1;             // finished seconds

bool has(const std::vector<std::string>& kinds, const std::string& kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// What the export will make of the music file, as the export itself finds it: missing, or a
// link it refuses to read.
std::optional<std::string> musicProblem(const Music& music, const FolderHandle& folder) {
    // Existence is settled first, because the link check needs the path that this lookup returns.
    // The link check goes through the folder's open descriptor.
    const auto file = CompositionBuilder::takeMedia(folder, music.file);
    if (!file) return localized("The music file is missing, so it won't be in the export.");
    if (entryBeneath(folder.fd(), file->relative()) == BeneathEntry::link)
        return localized("The take's file %1 is a link to another file, so it isn't read.",
                         {"\u201c" + file->relative() + "\u201d"});
    return std::nullopt;
}

} // namespace

std::vector<std::string> ProductionTools::checks(const Edit& edit, const Recording& recording,
                                                 const std::vector<std::string>& audioKinds,
                                                 std::int64_t estimatedBytes,
                                                 const FolderHandle& folder,
                                                 const TextWidth& width) {
    std::vector<std::string> out;
    const Style& style = edit.style;
    // One sentence for each missing asset; every name other than "logo" is reported as the
    // background image.
    for (const std::string& name : Looks::missing(style))
        out.push_back(name == "logo"
                          ? localized("Missing logo asset. Choose it again before exporting.")
                          : localized("Missing background image asset. Choose it again before "
                                      "exporting."));
    // Asks for a "mic" track as well, so a take recorded without one isn't called muted.
    if (has(audioKinds, "mic") && edit.gains.mic == 0)
        out.push_back(localized("The microphone track is muted."));
    // A take with a microphone and both gains at zero gets this sentence and the one above. Music
    // isn't considered here.
    if (!audioKinds.empty() && edit.gains.mic == 0 && edit.gains.system == 0)
        out.push_back(localized("All audio is muted."));
    // One sentence however many captions are long; the search stops at the first.
    if (style.captions.show &&
        std::any_of(edit.captions.begin(), edit.captions.end(), [&](const Caption& c) {
            return captionNeedsReview(c.text, style.captions, style.aspect, width);
        }))
        out.push_back(localized("Some captions are long. Check line wrapping and readability in "
                                "the selected aspect ratio."));
    if (edit.music)
        if (auto problem = musicProblem(*edit.music, folder)) out.push_back(*problem);
    if (estimatedBytes > kLargeExport)
        out.push_back(
            localized("Estimated file size exceeds 500 MB. Consider Web & social or Small file."));
    // The length is tested on the edited timeline, not on the recording: a long take cut down to
    // 0.05 seconds is reported, one of exactly 0.1 is not.
    const TimeMap map(recording.duration, edit.cuts, edit.speeds, edit.freezes,
                      edit.intro ? edit.intro->duration : 0,
                      style.outro ? style.outro->duration : 0);
    if (map.length() < kShortestVideo)
        out.push_back(localized("No usable video remains after cuts."));
    return out;
}

} // namespace velmo
