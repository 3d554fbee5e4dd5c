#pragma once

#include "model/flag.h"
#include "model/folder_handle.h"
#include "model/string_table.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// A stretch from the start of a local movie, laid after the stretches before it.
struct MoviePart {
    std::filesystem::path file;
    std::optional<double> length; // seconds from the start; absent: the whole file
};

struct TranscodeOptions {
    std::vector<MoviePart> parts; // played back to back, each from its own start
    std::filesystem::path destination;
    // With one part: keep each of its audio tracks as a track of its own. Otherwise the first
    // audio track of every part goes to one audio track, with silence where a part has none;
    // without any audio in the parts the movie has no audio track.
    bool everyAudioTrack = false;
    // When set, said instead of the media layer's own words when a part can't be read.
    std::string unreadable;
    // Said when a part turns out damaged (a stretch that can't be read or decoded, or cut off):
    // a text key where %1 is the part's quoted name and %2 the time the damage starts.
    std::string damaged = textKey("The video %1 is damaged from %2 on.");
    // The destination's folder, opened by the caller (a take folder made new), where the
    // destination is only a name; unset, the destination's parent is opened by its path.
    FolderHandle folder;
};

// Re-encodes movies into one QuickTime movie at high quality: H.264 at the first part's upright
// size (the display rotation is turned into the pixels, so the stored size is the shown size) and
// AAC. Writes a hidden temporary file beside the destination and moves it into place only when
// complete, replacing a file there. Returns false when `cancelled` was set (nothing is left);
// throws VelmoError when a part cannot be read, is damaged or has no picture, or writing fails.
// Blocks: call from a worker thread.
bool transcodeMovie(const TranscodeOptions& options, const Flag* cancelled = nullptr);

} // namespace velmo
