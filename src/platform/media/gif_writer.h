#pragma once

#include "platform/media/image_buffer.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace velmo {

// Writes an animated GIF that loops forever, one frame at a time, all frames with one palette made
// from the frames it learned. Only what changed from the frame before is stored: a still picture
// costs next to nothing a frame, as decoding noise in still parts is kept out. Times are whole
// hundredths of a second (the unit GIF stores).
//
// Threads: one thread at a time. Writes straight to the file: callers that must keep an existing
// file write a temporary one and move it into place.
class GifWriter {
public:
    // Writes frames of width × height pixels through the open, new file `fd` (never opened again
    // by name), called `path` in sentences. Throws VelmoError.
    GifWriter(int fd, const std::filesystem::path& path, int width, int height);
    ~GifWriter(); // closes the file, finished or not
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Lets the palette learn the colours of a frame of the writer's size; only before the first
    // add(). Without any, the palette is made from the first frame added. Throws VelmoError.
    void learnPalette(const BgraView& frame);

    // Adds an opaque frame of the writer's size, shown from `centiseconds` (later than the
    // previous frame). A frame that shows nothing new is left out, and the one before lasts
    // longer. Throws VelmoError.
    void add(const BgraView& frame, std::int64_t centiseconds);

    // Writes the rest; the last frame lasts until `endCentiseconds`. Throws VelmoError.
    void finish(std::int64_t endCentiseconds);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmo
