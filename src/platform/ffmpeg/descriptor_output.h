#pragma once

// An FFmpeg output that writes through an open file descriptor (a file made new with
// O_CREAT|O_EXCL), never opening the file again by its name: between the two, another user who
// can write the folder could put a link to one of the user's files under that name. Seeks, so the
// muxers can go back and fill in sizes.

#include <functional>

extern "C" {
#include <libavformat/avio.h>
}

namespace velmo::ffmpeg {

// A context writing to its own duplicate of `fd`; null when memory or descriptors ran out. A
// write that finds the disk full calls `onFull` (once) and, when it answers that space was
// freed, goes on.
AVIOContext* openDescriptorOutput(int fd, std::function<bool()> onFull = nullptr);
// Flushes what is buffered, frees the context and closes its descriptor. Returns 0, or the first
// failed write or close as an AVERROR. Null `*context` is fine.
int closeDescriptorOutput(AVIOContext** context);

} // namespace velmo::ffmpeg
