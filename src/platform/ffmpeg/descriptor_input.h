#pragma once

// An FFmpeg input that reads through an open file descriptor, so the demuxer reads exactly the
// file that was opened and checked, never a name that could lead elsewhere by the time it is read.
// Seeks, and tells the size (AVSEEK_SIZE).

extern "C" {
#include <libavformat/avio.h>
}

#include <memory>

namespace velmo::ffmpeg {

struct DescriptorInputDeleter {
    void operator()(AVIOContext* context) const;
};
// Owns the context and closes the descriptor with it.
using DescriptorInput = std::unique_ptr<AVIOContext, DescriptorInputDeleter>;

// A context reading `fd`, which it takes over (closed also on failure); null when memory ran out.
DescriptorInput openDescriptorInput(int fd);

} // namespace velmo::ffmpeg
