#include "platform/ffmpeg/media_input.h"

#include "model/open_beneath.h"
#include "model/velmo_error.h"
#include "platform/media/image_buffer.h"
#include "platform/media/picture_limit.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::ffmpeg {
namespace {

// Containers that hold media themselves; anything that refers to other files or streams
// (hls, dash, concat, image sequences, pipes, ffmetadata, tee) is left out on purpose.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,wav,w64,caf,aiff,mp3,"
                                 "aac,flac,ogg,mpegts,mpeg,m4v,h264,hevc";

// The header and stream analysis of a local file take well under a second; anything far beyond
// means a pathological file.
constexpr std::chrono::seconds kOpenTimeLimit{30};

// Opens without blocking (a FIFO would wait for a writer); a take's own file only below the
// folder the take was opened as and never through a link. -1 with errno set on failure.
int openMedia(const MediaFile& file) {
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!file.takeOwn()) return ::open(file.path().c_str(), kFlags);
    return openBeneath(file.folder().fd(), file.relative(), kFlags);
}

// Whatever a demuxer asks to open besides the file itself is refused.
int refuseOpening(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// Whether four bytes name a box kind: letters, digits and spaces, as every kind a movie holds.
bool boxKind(const unsigned char* type) {
    return std::all_of(type, type + 4, [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == ' ';
    });
}

} // namespace

double seconds(int64_t ts, AVRational timeBase) {
    // Dividing last keeps whole-tick times as close to their decimal value as a double allows.
    return ts == AV_NOPTS_VALUE ? 0.0 : double(ts) * timeBase.num / timeBase.den;
}

int trackId(const AVFormatContext* ctx, const AVStream* stream) {
    bool quickTime = std::string_view(ctx->iformat->name).starts_with("mov");
    return quickTime && stream->id > 0 ? stream->id : stream->index + 1;
}

MediaInput::MediaInput(const MediaFile& file) : path_(file.path()) {
    quietLibraryLogs();
    const int fd = openMedia(file);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw VelmoError("The file %1 couldn't be found.", {quotedName(path_)});
        if ((error == ELOOP || error == EXDEV) && file.takeOwn())
            throw PlantedMediaError(
                textKey("The take's file %1 is a link to another file, so it isn't read."),
                {quotedName(path_)});
        if (error == EACCES)
            throw VelmoError("Brisora Recorder isn't allowed to read %1.", {quotedName(path_)});
        throw VelmoError(unsupported());
    }
    fd_ = fd;
    io_ = openDescriptorInput(fd);
    if (!io_) throw VelmoError("There isn't enough memory to open %1.", {quotedName(path_)});
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw VelmoError(unsupported());
    size_ = std::uintmax_t(st.st_size);
    if (size_ == 0) throw VelmoError(damaged());

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw VelmoError("There isn't enough memory to open %1.", {quotedName(path_)});
    deadline_ = std::chrono::steady_clock::now() + kOpenTimeLimit;
    raw->interrupt_callback = {&MediaInput::interrupted, this};
    raw->pb = io_.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Never follow references to other files from inside a movie.
    raw->io_open = refuseOpening;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    // The name only hints at the format; the file itself is read through the descriptor.
    int rc = avformat_open_input(&raw, path_.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        if (rc == AVERROR_INVALIDDATA || rc == AVERROR(EINVAL) || rc == AVERROR_EOF)
            throw VelmoError(damaged());
        if (rc == AVERROR(EACCES))
            throw VelmoError("Brisora Recorder isn't allowed to read %1.", {quotedName(path_)});
        throw VelmoError(unsupported());
    }
    ctx_.reset(raw);
    brokenAt_ = walkBoxes();
    // Reading the stream information decodes a picture: one too large is refused by the size
    // the header gives, before that.
    for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
        const AVStream* stream = ctx_->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            requireDecodableSize(stream->codecpar->width, stream->codecpar->height, path_);
    }
    if (avformat_find_stream_info(ctx_.get(), nullptr) < 0 || ctx_->nb_streams == 0)
        throw VelmoError(damaged());
    // Reading after the header has no time limit: long files legitimately take long.
    deadline_ = std::chrono::steady_clock::time_point::max();
}

int MediaInput::interrupted(void* self) {
    return std::chrono::steady_clock::now() > static_cast<MediaInput*>(self)->deadline_ ? 1 : 0;
}

std::string MediaInput::damaged() const {
    return localized("The file %1 is damaged or empty and can't be read.", {quotedName(path_)});
}

std::string MediaInput::unsupported() const {
    return localized("The file %1 isn't a movie or audio file that can be opened.",
                     {quotedName(path_)});
}

Codec MediaInput::openDecoder(int streamIndex, int threads) const {
    AVStream* st = stream(streamIndex);
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) throw VelmoError(unsupported());
    Codec ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0)
        throw VelmoError(unsupported());
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = threads;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // Bounds every picture the decoder allocates, whatever the file claims.
    ctx->max_pixels = ImageBuffer::maxPixels;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) throw VelmoError(damaged());
    return ctx;
}

bool MediaInput::readPacket(AVPacket* packet) {
    // A damaged stretch can give a run of errors before readable packets follow; a bounded run
    // keeps a file that only ever errors from spinning forever.
    constexpr int kMaxErrorRun = 256;
    for (int errors = 0; errors < kMaxErrorRun;) {
        av_packet_unref(packet);
        int rc = av_read_frame(ctx_.get(), packet);
        if (rc == AVERROR_EXIT) return false;
        if (rc == AVERROR_EOF) {
            if (brokenAt_) noteDamage();
            return false;
        }
        if (rc < 0) {
            noteDamage();
            if (ctx_->pb && avio_feof(ctx_->pb)) return false;
            ++errors;
            continue;
        }
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            noteDamage();
            ++errors;
            continue;
        }
        // Past the break, whatever the demuxer still finds (through an index at the end) comes
        // after a stretch it couldn't read; a packet that runs past a cut-off end is cut too.
        if (brokenAt_ && packet->pos >= 0 && packet->pos + packet->size > *brokenAt_) noteDamage();
        const unsigned i = unsigned(packet->stream_index);
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (i < ctx_->nb_streams && ts != AV_NOPTS_VALUE) {
            const AVRational tb = ctx_->streams[i]->time_base;
            readUntil_ =
                std::max(readUntil_, seconds(ts + std::max<int64_t>(packet->duration, 0), tb));
        }
        return true;
    }
    av_packet_unref(packet);
    return false;
}

void MediaInput::noteDamage() {
    if (!damagedAfter_) damagedAfter_ = readUntil_;
}

// A QuickTime file is a chain of boxes (header, fragments, index) that ends exactly at the end of
// the file; a stretch overwritten or cut off breaks the chain. A box of a real kind that runs
// past the end was cut off: what it holds up to the end can be read, so the break is there. A
// box that makes no sense is where an overwritten stretch starts. Other containers are taken as
// they end. Read straight from the descriptor, a few bytes a box.
std::optional<std::int64_t> MediaInput::walkBoxes() const {
    if (!std::string_view(ctx_->iformat->name).starts_with("mov")) return std::nullopt;
    const std::int64_t end = std::int64_t(size_);
    std::int64_t at = 0;
    // More boxes than this is no file we write or import; taken as whole.
    for (int boxes = 0; at < end && boxes < 1'000'000; ++boxes) {
        unsigned char head[16];
        const std::int64_t left = end - at;
        if (left < 8 || ::pread(fd_, head, left >= 16 ? 16 : 8, at) < 8) return at;
        std::int64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = size << 8 | head[i];
        if (size == 1) {
            if (left < 16) return at;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | head[i];
        } else if (size == 0) {
            size = left; // up to the end of the file
        }
        if (size < 8) return at;
        if (size > left) return boxKind(head + 4) ? end : at;
        at += size;
    }
    return std::nullopt;
}

} // namespace velmo::ffmpeg
