#pragma once

// Owning handles for FFmpeg objects, so every early return and exception frees them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <memory>
#include <string>

namespace velmo::ffmpeg {

struct FormatInputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrDeleter {
    void operator()(SwrContext* c) const { swr_free(&c); }
};

using FormatInput = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;

// Throw VelmoError on allocation failure, so callers never test for null.
Frame makeFrame();
Packet makePacket();

// Keeps the libraries' console chatter (encoder statistics, warnings about damaged input) out
// of our output; failures reach the user through VelmoError instead.
void quietLibraryLogs();

// A file's name in curly quotes, as messages for the user name it.
std::string quotedName(const std::filesystem::path& path);

// FFmpeg's own description of an error code, for logs.
std::string errorText(int code);

// Logs FFmpeg's description of `code` and throws VelmoError with `sentence` (looked up in the
// interface language): the library's own words never reach the user.
[[noreturn]] void throwLogged(const char* sentence, int code);

} // namespace velmo::ffmpeg
