#pragma once

#include "model/aspect.h"
#include "model/edit.h"
#include "model/recording.h"
#include "platform/media/media_probe.h"

#include <filesystem>

namespace velmo {

// The render self-test: builds a demonstration take around any movie and exports it, printing
// what it did.
struct RenderTest {
    // The synthetic recording for a movie of `duration` seconds and `size` pixels.
    static Recording recording(double duration, Size size);
    // The fixed sample edit and look for a movie of `duration` seconds.
    static Edit edit(double duration, Aspect aspect);

    // Throws VelmoError naming `input` for a movie without a picture, one without length (whose
    // every timed item would be empty) and one too large to decode.
    static void requireUsable(const MediaInfo& info, const std::filesystem::path& input);

    // Runs the self-test; returns the process status (0, or 1 after printing the failure).
    static int run(const std::filesystem::path& input, const std::filesystem::path& output,
                   Aspect aspect);
};

} // namespace velmo
