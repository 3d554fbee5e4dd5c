#pragma once

// Small stateless operations that help finish a take: suggested cuts from its words, the caption
// line check, the problems listed before an export, animated GIFs and takes made from still
// pictures.
//
// Threads: no shared state; any thread. The caption measurement with the default font needs a
// QGuiApplication (the window application, the command line and the self-test all run one).

#include "model/aspect.h"
#include "model/caption_types.h"
#include "model/edit.h"
#include "model/flag.h"
#include "model/project.h"
#include "model/recording.h"
#include "platform/media/image_buffer.h"
#include "tools/edit_suggestion.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

class ProductionTools {
public:
    // Long pauses between words and filler words, ordered by start. Words in any order.
    static std::vector<EditSuggestion> suggestions(std::vector<Word> words);

    // Width of `text` on one line in a font of `pixels` pixels, in pixels.
    using TextWidth = std::function<double(const std::string& text, double pixels)>;
    // The caption font: the sans face, semibold, measured with render/text_tools.
    static TextWidth captionTextWidth();

    // Whether a caption would take more than three lines, or holds a word wider than a line, at
    // the export size of `aspect`.
    static bool captionNeedsReview(const std::string& text, const CaptionStyle& style,
                                   Aspect aspect, const TextWidth& width = captionTextWidth());

    // The problems the export sheet shows before an export, in a fixed order; empty when none.
    // `audioKinds`: the kinds of the composition's audio tracks ("system", "mic", …).
    static std::vector<std::string> checks(const Edit& edit, const Recording& recording,
                                           const std::vector<std::string>& audioKinds,
                                           std::int64_t estimatedBytes, const FolderHandle& folder,
                                           const TextWidth& width = captionTextWidth());

    // Turns a movie of at most about 30 seconds into an animated GIF that loops forever: `fps`
    // frames a second (at least 1), each at most maxSize × maxSize pixels with the movie's shape
    // kept and never enlarged. The GIF is written beside `to` and replaces it only when complete,
    // so a failure or a cancel leaves an earlier file as it was. `progress` gets (i + 1) / n after
    // each frame, on the calling thread. Throws VelmoError, or Cancelled once `cancel` is set.
    static void gif(const std::filesystem::path& from, const std::filesystem::path& to, int fps,
                    double maxSize, const std::function<void(double)>& progress,
                    const Flag* cancel = nullptr);

    // Makes a still picture a take of its own in `library`: a new folder with a three-second
    // screen.mov (ProRes 422) of the picture cut to even sizes, a still recording, its first
    // edit in `style` and the title "Screenshot " with the date and time. Returns the saved take.
    // Throws VelmoError; a failure leaves no folder behind. Any thread.
    static Project::Ptr stillTake(const ImageBuffer& picture, const std::optional<Insets>& insets,
                                  const Style& style, const std::filesystem::path& library);
    // The same with the saving step passed in (tests).
    using Save = std::function<void(const Project&)>;
    static Project::Ptr stillTake(const ImageBuffer& picture, const std::optional<Insets>& insets,
                                  const Style& style, const std::filesystem::path& library,
                                  const Save& save);
};

} // namespace velmo
