#pragma once

#include "model/cancelled.h"
#include "model/flag.h"
#include "render/composition/export_preset.h"
#include "render/scene/render_scene.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

class Composition;
class Project;

// Renders a take, or a stretch of its finished video, to a movie file: MPEG-4 with H.264 or HEVC
// and AAC, or QuickTime with ProRes 4444 (keeping transparency) and AAC.
class Exporter {
public:
    using Codec = ExportCodec;
    using Preset = ExportPreset;

    // What a cancelled export throws; callers never show it to the user.
    using Cancelled = velmo::Cancelled;

    // Finished seconds.
    struct Range {
        double start = 0;
        double duration = 0;
    };

    // What to do when the destination name is taken: replace that file once the new movie is
    // complete, or keep it and write under the first free numbered name (" 2", " 3", ...).
    enum class Placement { replace, keepExisting };

    static const std::vector<Preset>& presets() { return exportPresets(); }
    static std::int64_t videoBitrate(Size size, std::int32_t fps, Codec codec) {
        return exportVideoBitrate(size, fps, codec);
    }
    static double nativeShort(Size pixelSize) { return exportNativeShort(pixelSize); }

    // One export: where the movie goes and how it is made.
    struct Request {
        std::filesystem::path to;   // the movie file
        double shortSide = 1080;    // pixels of the movie's shorter side
        std::int32_t fps = 30;      // frames per second
        Codec codec = Codec::h264;  // unless `alpha`
        bool alpha = false;         // ProRes 4444 in QuickTime, keeping transparency
        std::optional<Range> range; // none: the whole finished video
        Placement placement = Placement::replace;
        // A private intermediate (a GIF's movie): stays owner-only instead of getting the user's
        // permissions.
        bool scratch = false;
        std::function<void(double)> progress; // any thread; may be empty
        const Flag* cancelled = nullptr;      // set: the export stops
        // Told, before the movie is made, each item of the take that it leaves out and why
        // (CompositionBuilder::Built::leftOut), on the export's thread; may be empty.
        std::function<void(const std::string& sentence)> notice;
        // The sentence when a movie of the take turns out damaged (its file name, the seconds
        // where the damage starts); empty: the export's own.
        std::function<std::string(const std::string& file, double after)> damaged;
        // Tests: runs just before the finished hidden file is moved into place.
        std::function<void(const std::filesystem::path& hidden)> beforePlacing;
        // Tests: sees the composition the movie is made from.
        std::function<void(const Composition& composition)> composed;
    };

    // Writes a hidden temporary file beside `request.to` and moves it into place when complete;
    // on any failure or a cancel the destination is as it was and no temporary file is left. The
    // progress stays at or below 0.99 until the file is in place, then gets exactly 1. Returns the
    // path written. Throws VelmoError, or Cancelled. Call from a worker thread; it blocks until
    // done.
    static std::filesystem::path exportMovie(const Project& project, const RenderScene& scene,
                                             const Request& request);
    // The same from an open take folder and its documents.
    static std::filesystem::path exportMovie(const FolderHandle& take, const Recording& recording,
                                             const Edit& edit, const RenderScene& scene,
                                             const Request& request);

    // The progress for a sample at `t` of a range starting at `start`, `duration` long.
    static double progressAt(double t, double start, double duration);
};

} // namespace velmo
