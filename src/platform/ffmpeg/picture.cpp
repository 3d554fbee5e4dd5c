#include "platform/media/picture.h"

#include "model/velmo_error.h"
#include "model/whole_file.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/frame_converter.h"

#include <cstring>
#include <system_error>

namespace velmo {

using namespace ffmpeg;

namespace {

constexpr std::size_t kMaxFileBytes = 256u << 20;

const char* kNotPicture = textKey("The picture isn't a PNG or JPEG file that can be read.");

std::uint32_t bigEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The stored size, read from the header before any decoding, so a picture that claims an absurd
// size is refused without allocating for it. {0, 0} when the header has no size.
std::pair<std::int64_t, std::int64_t> storedSize(const std::vector<std::uint8_t>& b, bool png) {
    if (png) {
        if (b.size() < 24 || std::memcmp(&b[12], "IHDR", 4) != 0) return {0, 0};
        return {bigEndian(&b[16], 4), bigEndian(&b[20], 4)};
    }
    std::size_t i = 2;
    while (i + 9 < b.size()) {
        if (b[i] != 0xFF) return {0, 0};
        std::uint8_t marker = b[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        std::size_t length = bigEndian(&b[i + 2], 2);
        bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) return {bigEndian(&b[i + 7], 2), bigEndian(&b[i + 5], 2)};
        if (length < 2) return {0, 0};
        i += 2 + length;
    }
    return {0, 0};
}

} // namespace

ImageBuffer decodePicture(const std::vector<std::uint8_t>& bytes, std::int64_t maxPixels) {
    quietLibraryLogs();
    static const std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), pngSignature, 8) == 0;
    bool jpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
    if (!png && !jpeg) throw VelmoError(kNotPicture);
    maxPixels = std::min(maxPixels, ImageBuffer::maxPixels);
    auto [w, h] = storedSize(bytes, png);
    if (w <= 0 || h <= 0) throw VelmoError(kNotPicture);
    if (w * h > maxPixels) throw VelmoError("The picture is too large to load.");

    const AVCodec* codec = avcodec_find_decoder(png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
    if (!codec) throw VelmoError(kNotPicture);
    Codec ctx(avcodec_alloc_context3(codec));
    if (!ctx) throw VelmoError(kNotPicture);
    // The decoder pads sizes to its block alignment; the exact limit is checked on the header
    // and again on the result, this one only bounds what the decoder may allocate.
    ctx->max_pixels = 4 * maxPixels + (1 << 20);
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) throw VelmoError(kNotPicture);
    Packet packet = makePacket();
    if (bytes.size() > std::size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
        av_new_packet(packet.get(), int(bytes.size())) < 0)
        throw VelmoError("The picture is too large to load.");
    std::memcpy(packet->data, bytes.data(), bytes.size());
    Frame frame = makeFrame();
    if (avcodec_send_packet(ctx.get(), packet.get()) < 0) throw VelmoError(kNotPicture);
    avcodec_send_packet(ctx.get(), nullptr);
    if (avcodec_receive_frame(ctx.get(), frame.get()) < 0 ||
        std::int64_t(frame->width) * frame->height > maxPixels)
        throw VelmoError(kNotPicture);
    FrameConverter converter({}, 0);
    return converter.convert(frame.get());
}

ImageBuffer loadPicture(const std::filesystem::path& path, std::int64_t maxPixels) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw VelmoError("The picture %1 couldn't be found.", {quotedName(path)});
    std::string data = readFile(path, kMaxFileBytes);
    return decodePicture(std::vector<std::uint8_t>(data.begin(), data.end()), maxPixels);
}

std::vector<std::uint8_t> encodePng(const BgraView& image) {
    quietLibraryLogs();
    if (image.empty() || std::int64_t(image.width) * image.height > ImageBuffer::maxPixels)
        throw VelmoError("The picture can't be saved as PNG.");
    bool opaque = true;
    for (int y = 0; y < image.height && opaque; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.row(y)[4 * x + 3] != 255) {
                opaque = false;
                break;
            }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    Codec ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!ctx) throw VelmoError("The PNG encoder isn't installed.");
    ctx->width = image.width;
    ctx->height = image.height;
    ctx->pix_fmt = opaque ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGBA;
    ctx->time_base = {1, 1};
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        throw VelmoError("The picture can't be saved as PNG.");
    Frame frame = makeFrame();
    frame->format = ctx->pix_fmt;
    frame->width = image.width;
    frame->height = image.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw VelmoError("There isn't enough memory to save the picture.");
    // PNG stores straight alpha in R, G, B, A order.
    std::vector<std::uint8_t> straight(std::size_t(image.width) * 4);
    for (int y = 0; y < image.height; ++y) {
        unpremultiply({image.row(y), image.width, 1, image.stride}, straight.data(),
                      image.width * 4);
        std::uint8_t* out = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* s = &straight[std::size_t(x) * 4];
            std::uint8_t* d = out + x * (opaque ? 3 : 4);
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            if (!opaque) d[3] = s[3];
        }
    }
    Packet packet = makePacket();
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 ||
        avcodec_send_frame(ctx.get(), nullptr) < 0 ||
        avcodec_receive_packet(ctx.get(), packet.get()) < 0)
        throw VelmoError("The picture can't be saved as PNG.");
    return std::vector<std::uint8_t>(packet->data, packet->data + packet->size);
}

void writePng(const std::filesystem::path& path, const BgraView& image) {
    auto bytes = encodePng(image);
    writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace velmo
