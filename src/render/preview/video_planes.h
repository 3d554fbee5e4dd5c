#pragma once

// A captured video frame as it comes from the decoder: 8-bit 4:2:0 luma and interleaved chroma
// planes (Cb, Cr), in video or full range, Rec. 709. The live preview converts these planes
// itself; both of its back ends and the pictures handed to the full renderer use the one
// conversion below, so every path shows the same colours.
//
// A plain value; any thread may read it.

#include "platform/media/video_reader.h"

#include <QImage>
#include <QRectF>
#include <array>
#include <cstdint>
#include <vector>

namespace velmo {

struct VideoPlanes {
    enum class Format {
        ycc420Video, // luma 16..235, chroma 16..240
        ycc420Full,  // 0..255 both
        bgra,        // not planar: the live preview refuses it
    };

    Format format = Format::ycc420Video;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y;    // width × height, rows `width` apart
    std::vector<std::uint8_t> cbcr; // chromaWidth() pairs per row, chromaHeight() rows

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    bool planar() const { return format != Format::bgra; }
    // True when the planes hold as many bytes as the size asks.
    bool valid() const;

    // The planes of a decoded picture (a copy).
    static VideoPlanes fromDecoded(const YuvPicture& picture);
    // Rec. 709 planes of an opaque picture (chroma averaged over each 2 × 2 block).
    static VideoPlanes fromImage(const QImage& image, Format format);
    // The part `rect` (whole pixels) as an opaque picture in premultiplied ARGB, chroma sampled
    // bilinearly between the centred chroma sites.
    QImage toImage(QRect rect) const;
    QImage toImage() const { return toImage(QRect(0, 0, width, height)); }
};

// The colour conversion of one frame: rgb = clamp(fromYCC × (ycc − offset)), all 0..1.
struct YccPaint {
    std::array<float, 9> fromYCC{}; // column major: the Y, Cb and Cr columns
    std::array<float, 3> offset{};

    static YccPaint of(VideoPlanes::Format format);
};

} // namespace velmo
