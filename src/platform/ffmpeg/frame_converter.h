#pragma once

#include "model/geometry.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/media/image_buffer.h"

namespace velmo::ffmpeg {

// Turns decoded pictures of any pixel format into premultiplied BGRA, converting with the
// picture's own matrix and range (BT.709 when it names none: swscale would assume BT.601),
// fitted inside a maximum size and turned upright. One owner thread.
class FrameConverter {
public:
    // How a picture is reduced: `fast` for previews and thumbnails; `fine` averages every source
    // pixel and keeps full chroma detail, so a picture reduced here matches one converted whole
    // and smooth-scaled afterwards.
    enum class Reduction { fast, fine };

    FrameConverter(Size maxSize, int rotation, Reduction reduction = Reduction::fast)
        : maxSize_(maxSize), rotation_(rotation), reduction_(reduction) {}

    ImageBuffer convert(const AVFrame* frame);

    // The size convert() produces for a picture of this stored size.
    Size outputSize(int width, int height) const;

private:
    // Stored-orientation size to scale to, before turning.
    void scaledSize(int width, int height, int& outW, int& outH) const;

    Size maxSize_;
    int rotation_ = 0;
    Reduction reduction_ = Reduction::fast;
    Sws sws_;
    int srcW_ = 0, srcH_ = 0, srcFormat_ = -1, srcSpace_ = -1, srcRange_ = -1, dstW_ = 0, dstH_ = 0;
};

// Converts decoded 8-bit 4:2:0 pictures in Rec. 709 limited range to planes of the same kind,
// reduced to a given size with area averaging as FrameConverter's `fine` reduction does: what an
// encoder of such pictures takes, without a detour through BGRA. One owner thread.
class PlanesConverter {
public:
    // Whether convert() takes the picture: 8-bit 4:2:0, limited range, Rec. 709 or untagged.
    static bool takes(const AVFrame* frame);
    // The picture at width × height (even width). Throws VelmoError when it can't be converted.
    PlanarPicture convert(const AVFrame* frame, int width, int height);

private:
    Sws sws_;
    int srcW_ = 0, srcH_ = 0, srcFormat_ = -1, dstW_ = 0, dstH_ = 0;
};

// Multiplies colour by alpha in place (straight → premultiplied), 8-bit BGRA rows.
void premultiply(std::uint8_t* data, int width, int height, int stride);
// Divides colour by alpha (premultiplied → straight) from `src` into `dst`.
void unpremultiply(const BgraView& src, std::uint8_t* dst, int dstStride);

} // namespace velmo::ffmpeg
