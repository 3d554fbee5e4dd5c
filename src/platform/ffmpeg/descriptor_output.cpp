/*
 * Lets FFmpeg write through a descriptor that is already open. openDescriptorOutput duplicates it
 * and ties the copy to an AVIOContext, which empties its buffer through writeAll and moves with
 * seekTo. The context is a plain pointer, so closeDescriptorOutput has to end it. A duplicate
 * shares its file offset with the original, so writes and seeks here move the caller's descriptor
 * too.
 */
#include "platform/ffmpeg/descriptor_output.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

extern "C" {
#include <libavutil/mem.h>
}

namespace velmo::ffmpeg {

namespace {

constexpr int kBufferBytes = 1 << 16;

struct Output {
    int fd = -1;
    std::function<bool()> onFull; // dropped once called
};

int writeAll(void* opaque, std::uint8_t* bytes, int size) {
    auto* output = static_cast<Output*>(opaque);
    int left = size;
    while (left > 0) {
        const ssize_t n = ::write(output->fd, bytes, std::size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved because onFull may change errno. onFull is emptied before it is called, so a
            // disk that fills up a second time ends in the error.
            const int error = errno;
            // A write cut short loses the bytes that didn't fit: given room, they go in whole.
            if ((error == ENOSPC || error == EDQUOT) && output->onFull &&
                std::exchange(output->onFull, nullptr)())
                continue;
            return AVERROR(error);
        }
        // write may take less than asked: of 65536 bytes with 40000 written, the loop goes on with
        // the other 25536.
        bytes += n;
        left -= int(n);
    }
    return size;
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
    const int fd = static_cast<Output*>(opaque)->fd;
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

} // namespace

AVIOContext* openDescriptorOutput(int fd, std::function<bool()> onFull) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    auto* output = new Output{own, std::move(onFull)};
    AVIOContext* context =
        buffer ? avio_alloc_context(buffer, kBufferBytes, 1, output, nullptr, writeAll, seekTo)
               : nullptr;
    if (!context) {
        av_free(buffer);
        ::close(own);
        delete output;
    }
    return context;
}

int closeDescriptorOutput(AVIOContext** context) {
    if (!*context) return 0;
    AVIOContext* c = *context;
    avio_flush(c);
    // Read after the flush, so a failure on the last buffered bytes counts, and before the context
    // is freed.
    int rc = c->error;
    auto* output = static_cast<Output*>(c->opaque);
    av_freep(&c->buffer);
    avio_context_free(context);
    if (::close(output->fd) != 0 && rc >= 0) rc = AVERROR(errno);
    delete output;
    return rc;
}

} // namespace velmo::ffmpeg
