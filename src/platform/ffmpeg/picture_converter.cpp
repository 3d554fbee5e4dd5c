#include "platform/ffmpeg/picture_converter.h"

#include "model/velmo_error.h"
#include "platform/ffmpeg/frame_converter.h"
#include "platform/media/pixel_memory.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <new>
#include <pthread.h>

namespace velmo::ffmpeg {
namespace {

// Rows of every plane start on this boundary, as the scalers' vector code likes.
constexpr int kAlign = 64;
// Idle scalers kept; more only come from many frame sizes at once.
constexpr std::size_t kMaxScalers = 16;

[[noreturn]] void outOfMemory() {
    throw VelmoError("There isn't enough memory to encode the video.");
}

int bandCount(const BgraView& frame, const PictureFormat& format) {
    // A scaled frame converts whole: scaling reaches across band edges.
    if (frame.width != format.width || frame.height != format.height || frame.height < 256)
        return 1;
    return std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4);
}

} // namespace

PictureConverter::PictureConverter(const PictureFormat& format) : format_(format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format.format);
    if (!desc) throw VelmoError("The video's picture format isn't supported.");
    chromaShift_ = desc->log2_chroma_h;
    chromaShiftW_ = desc->log2_chroma_w;
    bufferSize_ = av_image_get_buffer_size(format.format, format.width, format.height, kAlign);
    if (bufferSize_ <= 0) throw VelmoError("The video's picture size isn't supported.");
}

PictureConverter::~PictureConverter() {
    {
        std::lock_guard lock(workLock_);
        quitting_ = true;
        workReady_.notify_all();
    }
    for (auto& t : workers_)
        t.join();
}

Frame PictureConverter::blank() {
    Frame f = makeFrame();
    // From the shared stock of picture memory, not a pool of the converter's own: a pool keeps
    // every picture that was ever waiting at once, so a queue that filled for a moment under
    // load held its peak to the end of the recording. Room past the end for vector code reading
    // a little beyond the last row.
    const std::size_t bytes = std::size_t(bufferSize_) + AV_INPUT_BUFFER_PADDING_SIZE;
    std::shared_ptr<std::uint8_t[]> memory;
    try {
        memory = pixelMemory(bytes);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    auto* owner = new std::shared_ptr<std::uint8_t[]>(memory);
    f->buf[0] = av_buffer_create(
        memory.get(), bytes,
        [](void* opaque, std::uint8_t*) {
            delete static_cast<std::shared_ptr<std::uint8_t[]>*>(opaque);
        },
        owner, 0);
    if (!f->buf[0]) {
        delete owner;
        outOfMemory();
    }
    f->format = format_.format;
    f->width = format_.width;
    f->height = format_.height;
    if (av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, format_.format, format_.width,
                             format_.height, kAlign) < 0)
        outOfMemory();
    f->color_primaries = format_.primaries;
    f->color_trc = format_.transfer;
    f->colorspace = format_.space;
    f->color_range = format_.range;
    return f;
}

PictureConverter::Scaler PictureConverter::takeScaler(int srcW, int srcH, int dstW, int dstH) {
    {
        std::lock_guard lock(scalersLock_);
        for (auto it = scalers_.begin(); it != scalers_.end(); ++it) {
            if (it->srcW == srcW && it->srcH == srcH && it->dstW == dstW && it->dstH == dstH) {
                Scaler s = std::move(*it);
                scalers_.erase(it);
                return s;
            }
        }
    }
    Scaler s{srcW, srcH, dstW, dstH,
             Sws(sws_getContext(srcW, srcH, AV_PIX_FMT_BGRA, dstW, dstH, format_.format,
                                SWS_BILINEAR, nullptr, nullptr, nullptr))};
    if (s.sws) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(s.sws.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return s;
}

void PictureConverter::giveBack(Scaler scaler) {
    std::lock_guard lock(scalersLock_);
    if (scalers_.size() >= kMaxScalers) scalers_.erase(scalers_.begin());
    scalers_.push_back(std::move(scaler));
}

bool PictureConverter::convertBox(const BgraView& frame, const Box& box, AVFrame* out, bool whole) {
    const int rows = box.height;
    Scaler scaler = whole ? takeScaler(frame.width, frame.height, format_.width, format_.height)
                          : takeScaler(box.width, rows, box.width, rows);
    if (!scaler.sws) return false;
    const std::uint8_t* src = frame.row(box.y) + std::ptrdiff_t(box.x) * 4;
    int srcStride = frame.stride;
    std::vector<std::uint8_t> straight;
    if (format_.straightAlpha) {
        straight.resize(std::size_t(box.width) * 4 * std::size_t(rows));
        unpremultiply({src, box.width, rows, frame.stride}, straight.data(), box.width * 4);
        src = straight.data();
        srcStride = box.width * 4;
    }
    const uint8_t* in[4] = {src, nullptr, nullptr, nullptr};
    const int inStrides[4] = {srcStride, 0, 0, 0};
    // A band or box of the whole picture converts as a picture of its own (same size: no
    // scaling crosses its edges).
    uint8_t* planes[4] = {};
    for (int p = 0; p < 4 && out->data[p]; ++p) {
        const bool chroma = p == 1 || p == 2;
        planes[p] = out->data[p] +
                    std::ptrdiff_t(box.y >> (chroma ? chromaShift_ : 0)) * out->linesize[p] +
                    (box.x >> (chroma ? chromaShiftW_ : 0));
    }
    if (whole || box.width == out->width) {
        const bool converted =
            sws_scale(scaler.sws.get(), in, inStrides, 0, rows, planes, out->linesize) > 0;
        giveBack(std::move(scaler));
        return converted;
    }
    // The scaler's vector code writes whole blocks of pixels past a row's end: a box narrower
    // than the picture is converted aside, then copied in.
    uint8_t* aside[4] = {};
    int asideStrides[4] = {};
    const int bytes = av_image_alloc(aside, asideStrides, box.width, rows, format_.format, kAlign);
    if (bytes < 0) outOfMemory();
    const bool converted =
        sws_scale(scaler.sws.get(), in, inStrides, 0, rows, aside, asideStrides) > 0;
    giveBack(std::move(scaler));
    if (converted) {
        for (int p = 0; p < 4 && out->data[p]; ++p) {
            const bool chroma = p == 1 || p == 2;
            av_image_copy_plane(planes[p], out->linesize[p], aside[p], asideStrides[p],
                                box.width >> (chroma ? chromaShiftW_ : 0),
                                rows >> (chroma ? chromaShift_ : 0));
        }
    }
    av_freep(&aside[0]);
    return converted;
}

Frame PictureConverter::convert(const BgraView& frame) {
    Frame out = blank();
    if (!convertBox(frame, {0, 0, frame.width, frame.height}, out.get(), true))
        throw VelmoError("The video's picture couldn't be converted.");
    return out;
}

Frame PictureConverter::convertInBands(const BgraView& frame) {
    if (bandCount(frame, format_) == 1) return convert(frame);
    std::lock_guard turn(bandsLock_);
    Frame out = blank();
    if (!convertBoxInBands(frame, {0, 0, frame.width, frame.height}, out.get()))
        throw VelmoError("The video's picture couldn't be converted.");
    return out;
}

bool PictureConverter::convertBoxInBands(const BgraView& frame, const Box& box, AVFrame* out) {
    // Bands of fewer rows cost more in waking the workers than they save.
    const int count = box.height < 256 ? 1 : bandCount(frame, format_);
    std::vector<char> ok(std::size_t(count), 0);
    auto band = [&](int i) {
        // Even band edges keep subsampled chroma rows whole.
        const int y0 = box.y + ((box.height * i / count) & ~1);
        const int y1 =
            i + 1 == count ? box.y + box.height : box.y + ((box.height * (i + 1) / count) & ~1);
        try {
            ok[std::size_t(i)] = convertBox(frame, {box.x, y0, box.width, y1 - y0}, out, false);
        } catch (const std::exception&) {
            ok[std::size_t(i)] = 0; // every band must end before the frame goes
        }
    };
    if (count == 1)
        band(0);
    else
        runBands(count, band);
    return std::count(ok.begin(), ok.end(), 0) == 0;
}

Frame PictureConverter::convertChanged(const BgraView& frame, const AVFrame& base,
                                       const std::vector<Box>& changed) {
    const int width = format_.width, height = format_.height;
    if (frame.width != width || frame.height != height || format_.straightAlpha ||
        format_.format != AV_PIX_FMT_YUV420P || base.format != format_.format ||
        base.width != width || base.height != height)
        return convertInBands(frame);
    // Even edges, so each box holds whole chroma samples, two pixels wider each way: the chroma
    // filter reaches past a box's edge, and there the picture is as it was.
    std::vector<Box> boxes;
    std::int64_t area = 0;
    for (const auto& c : changed) {
        const int x0 = std::max(0, c.x - 2) & ~1, y0 = std::max(0, c.y - 2) & ~1;
        const int x1 = std::min(width, (c.x + c.width + 3) & ~1);
        const int y1 = std::min(height, (c.y + c.height + 3) & ~1);
        if (x1 <= x0 || y1 <= y0) continue;
        boxes.push_back({x0, y0, x1 - x0, y1 - y0});
        area += std::int64_t(x1 - x0) * (y1 - y0);
    }
    // Mostly changed: converting the rest again costs less than copying and patching.
    if (area * 3 > std::int64_t(width) * height * 2) return convertInBands(frame);
    Frame out = blank();
    const std::uint8_t* from[4] = {base.data[0], base.data[1], base.data[2], base.data[3]};
    av_image_copy(out->data, out->linesize, from, base.linesize, format_.format, width, height);
    std::lock_guard turn(bandsLock_);
    for (const auto& box : boxes)
        if (!convertBoxInBands(frame, box, out.get()))
            throw VelmoError("The video's picture couldn't be converted.");
    return out;
}

void PictureConverter::runBands(int count, const std::function<void(int)>& band) {
    std::unique_lock lock(workLock_);
    while (int(workers_.size()) < count - 1) {
        const int index = int(workers_.size()) + 1;
        workers_.emplace_back([this, index, seen = generation_] { workerLoop(index, seen); });
        ::pthread_setname_np(workers_.back().native_handle(), "velmo.convert");
    }
    work_ = band;
    workCount_ = count;
    pending_ = count - 1;
    ++generation_;
    workReady_.notify_all();
    lock.unlock();
    band(0);
    lock.lock();
    workDone_.wait(lock, [&] { return pending_ == 0; });
    work_ = nullptr;
}

void PictureConverter::workerLoop(int index, int seen) {
    std::unique_lock lock(workLock_);
    for (;;) {
        workReady_.wait(lock, [&] { return quitting_ || generation_ != seen; });
        if (quitting_) return;
        seen = generation_;
        if (index >= workCount_) continue; // a job with fewer bands than workers
        const std::function<void(int)> band = work_;
        lock.unlock();
        band(index);
        lock.lock();
        if (--pending_ == 0) workDone_.notify_all();
    }
}

} // namespace velmo::ffmpeg
