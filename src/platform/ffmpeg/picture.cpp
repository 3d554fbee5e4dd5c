/*
 * Turns still pictures into pixel buffers and pixel buffers into PNG, using FFmpeg's codecs. For
 * reading, a table pairs each format with a signature test, a header reader and a codec; the
 * decoder picks the first entry that matches and can be decoded, checks the size stated in the
 * header, and only then opens the codec. The same table yields the list of formats offered to
 * choosers and named in the error for an unreadable picture. For writing, rows are turned from
 * premultiplied BGRA into straight RGB or RGBA before encoding. Failures leave as VelmoError.
 */
#include "platform/media/picture.h"

#include "model/velmo_error.h"
#include "model/whole_file.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/frame_converter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace velmo {

using namespace ffmpeg;

namespace {

// 256u << 20 is 268,435,456 bytes (256 MiB), the limit loadPicture hands to readFile.
constexpr std::size_t kMaxFileBytes = 256u << 20;

constexpr const char* kNotPicture =
    textKey("The picture is damaged or in a format that can't be read here (it reads %1).");
constexpr const char* kTooLarge = textKey("The picture is too large to load.");

using Bytes = std::vector<std::uint8_t>;
using StoredSize = std::pair<std::int64_t, std::int64_t>;

// Callers check the bounds first and ask for at most four bytes, which is all the result can hold.
// The bytes 01 02 give 1 * 256 + 2 = 258.
std::uint32_t bigEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

std::uint32_t littleEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The length is tested before any byte is touched, so a file shorter than the signature simply
// doesn't match.
bool startsWith(const Bytes& b, std::string_view head, std::size_t at = 0) {
    return b.size() >= at + head.size() && std::memcmp(&b[at], head.data(), head.size()) == 0;
}

// Each reader gives the stored size from the header, before any decoding, so a picture that
// claims an absurd size is refused without allocating for it; {0, 0} when the header has none.

StoredSize pngSize(const Bytes& b) {
    // An 8-byte signature and a 4-byte chunk length come before the name at 12; width and height
    // follow at 16 and 20, so 24 bytes cover all that is read.
    if (b.size() < 24 || std::memcmp(&b[12], "IHDR", 4) != 0) return {0, 0};
    return {bigEndian(&b[16], 4), bigEndian(&b[20], 4)};
}

// Walks the segments after the two-byte start marker until a frame header turns up. A 16-byte
// segment at 2 moves the walk to 2 + 2 + 16 = 20.
StoredSize jpegSize(const Bytes& b) {
    std::size_t i = 2;
    while (i + 9 < b.size()) {
        if (b[i] != 0xFF) return {0, 0};
        std::uint8_t marker = b[i + 1];
        // Extra 0xFF bytes may pad the space before a marker, so step over one and look again.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        std::size_t length = bigEndian(&b[i + 2], 2);
        // C4, C8 and CC lie in the frame header range but mean something else (Huffman tables, a
        // reserved code, arithmetic coding conditions).
        bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Height is stored before width, after the marker, the length and one precision byte. The
        // loop condition keeps the last byte read, i + 8, inside the file.
        if (sof) return {bigEndian(&b[i + 7], 2), bigEndian(&b[i + 5], 2)};
        // The length counts its own two bytes, so a smaller value can't be valid.
        if (length < 2) return {0, 0};
        i += 2 + length;
    }
    return {0, 0};
}

StoredSize webpSize(const Bytes& b) {
    if (b.size() < 30) return {0, 0};
    // The low 14 bits are the size; the top two are a scaling hint and are masked off.
    if (startsWith(b, "VP8 ", 12) && b[23] == 0x9D && b[24] == 0x01 && b[25] == 0x2A)
        return {littleEndian(&b[26], 2) & 0x3FFF, littleEndian(&b[28], 2) & 0x3FFF};
    if (startsWith(b, "VP8L", 12) && b[20] == 0x2F) {
        // Two 14-bit fields, each holding the size less one: stored 799 means 800 pixels.
        const std::uint32_t bits = littleEndian(&b[21], 4);
        return {(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    // The canvas size is two 24-bit fields, again less one. The second ends at byte 29, which is
    // why 30 bytes are demanded above.
    if (startsWith(b, "VP8X", 12))
        return {littleEndian(&b[24], 3) + 1, littleEndian(&b[27], 3) + 1};
    return {0, 0};
}

StoredSize gifSize(const Bytes& b) {
    if (b.size() < 10) return {0, 0};
    return {littleEndian(&b[6], 2), littleEndian(&b[8], 2)};
}

StoredSize bmpSize(const Bytes& b) {
    if (b.size() < 26) return {0, 0};
    // A 12-byte info header is the old OS/2 kind, with 16-bit sizes; the others are read as signed
    // 32-bit.
    if (littleEndian(&b[14], 4) == 12) return {littleEndian(&b[18], 2), littleEndian(&b[20], 2)};
    // Rows stored top down have a negative height.
    const auto width = std::int32_t(littleEndian(&b[18], 4));
    const auto height = std::int32_t(littleEndian(&b[22], 4));
    // Widened before abs, because the lowest 32-bit value has no positive counterpart in 32 bits.
    // A negative width is passed on and refused by decodePicture.
    return {width, std::abs(std::int64_t(height))};
}

StoredSize tiffSize(const Bytes& b) {
    if (b.size() < 8) return {0, 0};
    const bool big = b[0] == 'M';
    // Reads past the end give 0, so a directory offset outside the file yields no entries and the
    // size {0, 0}.
    const auto read = [&](std::size_t at, int bytes) -> std::uint32_t {
        if (at + std::size_t(bytes) > b.size()) return 0;
        return big ? bigEndian(&b[at], bytes) : littleEndian(&b[at], bytes);
    };
    const std::size_t first = read(4, 4);
    const std::size_t entries = read(first, 2);
    std::int64_t width = 0, height = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        // The directory is a 2-byte count followed by 12-byte entries: with first at 8, the
        // entries start at 10, 22, 34.
        const std::size_t entry = first + 2 + 12 * i;
        if (entry + 12 > b.size()) break;
        const std::uint32_t tag = read(entry, 2), type = read(entry + 2, 2);
        // A SHORT or a LONG, held in the entry itself.
        const std::int64_t value = type == 3   ? read(entry + 8, 2)
                                   : type == 4 ? read(entry + 8, 4)
                                               : 0;
        // 256 and 257 are the TIFF tags for width and height. Any other value type has become 0,
        // which decodePicture refuses.
        if (tag == 256) width = value;
        if (tag == 257) height = value;
    }
    return {width, height};
}

// One row of the table. The size reader is called only after recognises has accepted the same
// bytes; tiffSize, for one, relies on that when it takes the byte order from the first letter
// alone.
struct Format {
    PictureFormat shown;
    AVCodecID codec;
    bool (*recognises)(const Bytes&);
    StoredSize (*size)(const Bytes&);
};

// The one list of the formats read: the choosers offer what is here, the decoder reads only it.
const std::vector<Format>& formats() {
    static const std::vector<Format> all = {
        {{"PNG", {"png"}},
         AV_CODEC_ID_PNG,
         [](const Bytes& b) { return startsWith(b, "\x89PNG\r\n\x1A\n"); },
         pngSize},
        {{"JPEG", {"jpg", "jpeg", "jpe", "jfif"}},
         AV_CODEC_ID_MJPEG,
         [](const Bytes& b) { return startsWith(b, "\xFF\xD8\xFF"); },
         jpegSize},
        {{"WebP", {"webp"}},
         AV_CODEC_ID_WEBP,
         [](const Bytes& b) { return startsWith(b, "RIFF") && startsWith(b, "WEBP", 8); },
         webpSize},
        {{"GIF", {"gif"}},
         AV_CODEC_ID_GIF,
         [](const Bytes& b) { return startsWith(b, "GIF87a") || startsWith(b, "GIF89a"); },
         gifSize},
        {{"BMP", {"bmp"}},
         AV_CODEC_ID_BMP,
         [](const Bytes& b) { return startsWith(b, "BM"); },
         bmpSize},
        {{"TIFF", {"tif", "tiff"}},
         AV_CODEC_ID_TIFF,
         [](const Bytes& b) {
             // The length is given because the signature contains a zero byte, where a plain C
             // string would end.
             return startsWith(b, std::string_view("II*\0", 4)) ||
                    startsWith(b, std::string_view("MM\0*", 4));
         },
         tiffSize},
    };
    return all;
}

bool decodable(const Format& f) {
    return avcodec_find_decoder(f.codec) != nullptr;
}

std::string formatNames() {
    std::string names;
    for (const PictureFormat& f : pictureFormats())
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names;
}

[[noreturn]] void notPicture() {
    throw VelmoError(kNotPicture, {formatNames()});
}

} // namespace

// Built once, on first use, from the table entries whose decoder this FFmpeg build has; the
// reference stays valid until the program exits.
const std::vector<PictureFormat>& pictureFormats() {
    static const std::vector<PictureFormat> read = [] {
        std::vector<PictureFormat> out;
        for (const Format& f : formats())
            if (decodable(f)) out.push_back(f.shown);
        return out;
    }();
    return read;
}

ImageBuffer decodePicture(const std::vector<std::uint8_t>& bytes, std::int64_t maxPixels) {
    quietLibraryLogs();
    const auto& all = formats();
    const auto format = std::find_if(all.begin(), all.end(), [&](const Format& f) {
        return f.recognises(bytes) && decodable(f);
    });
    if (format == all.end()) notPicture();
    // A caller can lower the limit but not raise it above what an ImageBuffer may hold.
    maxPixels = std::min(maxPixels, ImageBuffer::maxPixels);
    auto [w, h] = format->size(bytes);
    if (w <= 0 || h <= 0) notPicture();
    if (w * h > maxPixels) throw VelmoError(kTooLarge);

    const AVCodec* codec = avcodec_find_decoder(format->codec);
    if (!codec) notPicture();
    Codec ctx(avcodec_alloc_context3(codec));
    if (!ctx) notPicture();
    // The decoder pads sizes to its block alignment; the exact limit is checked on the header
    // and again on the result, this one only bounds what the decoder may allocate.
    ctx->max_pixels = 4 * maxPixels + (1 << 20);
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) notPicture();
    Packet packet = makePacket();
    if (bytes.size() > std::size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
        av_new_packet(packet.get(), int(bytes.size())) < 0)
        throw VelmoError(kTooLarge);
    // Copied rather than pointed to: av_new_packet adds zeroed padding after the data, which
    // decoders may read into.
    std::memcpy(packet->data, bytes.data(), bytes.size());
    Frame frame = makeFrame();
    if (avcodec_send_packet(ctx.get(), packet.get()) < 0) notPicture();
    // The null packet starts draining, so a decoder that holds its frame back gives it up. Just
    // one frame is received, so an animation comes out as a single picture.
    avcodec_send_packet(ctx.get(), nullptr);
    if (avcodec_receive_frame(ctx.get(), frame.get()) < 0 ||
        std::int64_t(frame->width) * frame->height > maxPixels)
        notPicture();
    // Still pictures stored as YUV (JPEG, WebP, TIFF) use the BT.601 matrix unless they say
    // otherwise; movies default to BT.709.
    if (frame->colorspace == AVCOL_SPC_UNSPECIFIED) frame->colorspace = AVCOL_SPC_BT470BG;
    FrameConverter converter({}, 0);
    return converter.convert(frame.get());
}

// With an error code given, the check doesn't throw: a missing path, a folder and a failed lookup
// all end in the same message.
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
    // One pixel that isn't fully opaque is enough to need an alpha channel; the scan stops there.
    // Otherwise the PNG is written with three bytes a pixel.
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
    // Meaningless for a still, but avcodec_open2 refuses a video encoder without a time base.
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
        // FFmpeg may pad its rows, so each is found through linesize, not width times pixel size.
        std::uint8_t* out = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* s = &straight[std::size_t(x) * 4];
            std::uint8_t* d = out + x * (opaque ? 3 : 4);
            // Swaps blue and red: B, G, R of 10, 20, 30 is written as 30, 20, 10.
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
    // Copied out because the packet frees its data on return.
    return std::vector<std::uint8_t>(packet->data, packet->data + packet->size);
}

// Encoding comes first, so a picture that can't be encoded throws before the path is touched.
void writePng(const std::filesystem::path& path, const BgraView& image) {
    auto bytes = encodePng(image);
    writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace velmo
