/*
 * Draws a single still of a composition by running the video reader over a range one tick long.
 * The requested time is fitted to a tick inside the composition, one compositor draws it, and the
 * first frame read is the result; having none, or a null image, throws.
 */
#include "render/composition/frame_grab.h"

#include "model/velmo_error.h"
#include "render/composition/composition_video_reader.h"
#include "render/composition/velmo_compositor.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmo {

QImage grabFrame(const Composition& composition, const VideoComposition& video, double seconds) {
    // Exactly the asked time: a reader whose frames are one tick long, reading one of them.
    const std::int64_t end = composition.duration().convert(Composition::kTimescale).value;
    // With no ticks, the clamp below would have an upper bound under its lower one, which is
    // undefined.
    if (end <= 0) throw VelmoError("This frame couldn't be drawn.");
    // NaN and both infinities fall back to the first frame, as they can't be converted to an
    // integer.
    const double safe = std::isfinite(seconds) ? seconds : 0;
    // Times before the start give tick 0; the end itself gives the last tick, end - 1.
    const std::int64_t at = std::clamp<std::int64_t>(
        std::int64_t(std::floor(safe * Composition::kTimescale)), 0, end - 1);

    auto shared = std::make_shared<const VideoComposition>(video);
    std::vector<CompositionVideoReader::Instruction> instructions;
    for (const VelmoInstruction& i : shared->instructions)
        instructions.push_back({i.timeRange, i.requiredSourceTrackIDs});
    CompositionVideoReader::Options options;
    options.frameDuration = RationalTime{1, Composition::kTimescale};
    options.range = TimeSpan{RationalTime{at, Composition::kTimescale},
                             RationalTime{1, Composition::kTimescale}};
    options.ahead = 1;
    CompositionVideoReader reader(composition, std::move(instructions),
                                  {std::make_shared<VelmoCompositor>(shared)}, options);
    auto frame = reader.next();
    if (!frame || frame->image.isNull()) {
        const std::string why = reader.error();
        throw VelmoError(why.empty() ? textKey("This frame couldn't be drawn.") : why);
    }
    return frame->image;
}

} // namespace velmo
