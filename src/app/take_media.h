#pragma once

// What the take library needs of the media layer: the facts recovery reads from a movie, and the
// still the library shows for a take.

#include "model/project.h"
#include "platform/media/image_buffer.h"

#include <optional>

namespace velmo {

// Probes an interrupted take's movie for recovery, after cutting off a fragment that the
// interruption left half written: its first video track's size and its duration (up to its last
// whole fragment). Nothing when the movie can't be read.
Project::MovieProbe movieProbe();

// The frame of the take's screen.mov at Project::thumbnailTime(), fitted into maxSize × maxSize
// pixels and turned upright; nothing when the movie or the frame can't be read. Blocks while it
// decodes: call it away from the main thread. Any thread.
std::optional<ImageBuffer> takeThumbnail(const Project& take, int maxSize);

// The frame of screen.mov in an open take folder at `seconds`, fitted into `maxSize` and turned
// upright; nothing when the movie or the frame can't be read. Blocks while it decodes: call it
// away from the main thread. Any thread.
std::optional<ImageBuffer> takeFrame(const FolderHandle& folder, double seconds, Size maxSize);

} // namespace velmo
