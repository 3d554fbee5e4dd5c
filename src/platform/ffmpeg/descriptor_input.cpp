/*
 * Feeds FFmpeg's reading from a file descriptor. openDescriptorInput hands an Input to the
 * AVIOContext as its opaque pointer; FFmpeg then calls readSome to fill its buffer and seekTo to
 * move, and both work on the position kept in that Input. The deleter later takes buffer, context,
 * descriptor and Input apart together.
 */
#include "platform/ffmpeg/descriptor_input.h"

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace velmo::ffmpeg {

namespace {

constexpr int kBufferBytes = 1 << 16;

struct Input {
    int fd = -1;
    std::int64_t at = 0; // read position: pread leaves the descriptor's own offset alone
};

int readSome(void* opaque, std::uint8_t* bytes, int size) {
    auto* in = static_cast<Input*>(opaque);
    for (;;) {
        const ssize_t n = ::pread(in->fd, bytes, std::size_t(size), off_t(in->at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR_EOF;
        in->at += n;
        return int(n);
    }
}

// Only sets where the next pread starts. From position 100, SEEK_CUR by -150 gives -50, so EINVAL
// comes back and the position stays; a target past the end is accepted, and the next read there
// reports end of file.
std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
    auto* in = static_cast<Input*>(opaque);
    struct stat st {};
    if ((whence & AVSEEK_SIZE) || (whence & ~AVSEEK_FORCE) == SEEK_END) {
        if (::fstat(in->fd, &st) != 0) return AVERROR(errno);
        if (whence & AVSEEK_SIZE) return std::int64_t(st.st_size);
    }
    std::int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        to = offset;
        break;
    case SEEK_CUR:
        to = in->at + offset;
        break;
    case SEEK_END:
        to = std::int64_t(st.st_size) + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    in->at = to;
    return to;
}

} // namespace

void DescriptorInputDeleter::operator()(AVIOContext* context) const {
    auto* in = static_cast<Input*>(context->opaque);
    // Freed through the context, since FFmpeg may have replaced the buffer it was given;
    // avio_context_free leaves the buffer alone.
    av_freep(&context->buffer);
    avio_context_free(&context);
    ::close(in->fd);
    delete in;
}

DescriptorInput openDescriptorInput(int fd) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    auto* in = new Input{fd};
    AVIOContext* context =
        buffer ? avio_alloc_context(buffer, kBufferBytes, 0, in, readSome, nullptr, seekTo)
               : nullptr;
    if (!context) {
        av_free(buffer);
        ::close(fd);
        delete in;
    }
    return DescriptorInput(context);
}

} // namespace velmo::ffmpeg
