#pragma once

#include "platform/ffmpeg/av_handles.h"
#include "platform/media/image_buffer.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo::ffmpeg {

// What an encoder takes: its picture format, size and colour description.
struct PictureFormat {
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    int width = 0;
    int height = 0;
    bool straightAlpha = false; // the codec keeps alpha unpremultiplied (ProRes 4444)
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_MPEG;
};

// Converts premultiplied BGRA to an encoder's picture with the BT.709 matrix, scaling to its size
// when the frame differs. Pictures come from the shared stock of picture memory and return to it
// when their last reference goes, so a steady stream of frames reuses the same memory instead of
// faulting in new pages.
// Threads: convert() from any threads at once (each takes its own scaler); convertInBands() from
// any threads, which take turns.
class PictureConverter {
public:
    // Throws VelmoError for a format or size that cannot be converted.
    explicit PictureConverter(const PictureFormat& format);
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Converts on the calling thread. Throws VelmoError when memory runs out or the frame cannot
    // be converted.
    Frame convert(const BgraView& frame);
    // The same, with a same-size frame split into bands converted in parallel by workers that
    // live as long as the converter: screen-sized pictures take several milliseconds on one core.
    Frame convertInBands(const BgraView& frame);
    // A same-size frame that differs from the one `base` was made of only inside `changed`
    // (boxes of its pixels): `base` copied, with only those boxes converted again. Falls back to
    // convertInBands() where that gains nothing (another size, alpha kept, most of it changed).
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Frame convertChanged(const BgraView& frame, const AVFrame& base,
                         const std::vector<Box>& changed);
    // A picture of the format and size, its pixels undefined, to fill in place.
    // Throws VelmoError when memory runs out.
    Frame blank();
    const PictureFormat& format() const { return format_; }

private:
    struct Scaler {
        int srcW = 0, srcH = 0, dstW = 0, dstH = 0;
        Sws sws;
    };

    // `box` of `frame` into the same place of `out` (even edges), or the whole frame scaled when
    // `whole`.
    bool convertBox(const BgraView& frame, const Box& box, AVFrame* out, bool whole);
    // `box` split into bands of rows for the workers when it is large. Under bandsLock_.
    bool convertBoxInBands(const BgraView& frame, const Box& box, AVFrame* out);
    Scaler takeScaler(int srcW, int srcH, int dstW, int dstH);
    void giveBack(Scaler scaler);
    void runBands(int count, const std::function<void(int)>& band);
    void workerLoop(int index, int seen);

    PictureFormat format_;
    int chromaShift_ = 0;  // log2 of the vertical chroma subsampling
    int chromaShiftW_ = 0; // ...and of the horizontal
    int bufferSize_ = 0;

    std::mutex scalersLock_;
    std::vector<Scaler> scalers_; // idle scalers, guarded by scalersLock_

    std::mutex bandsLock_; // one convertInBands() at a time
    // Band workers; the fields below are guarded by workLock_.
    std::mutex workLock_;
    std::condition_variable workReady_;
    std::condition_variable workDone_;
    std::function<void(int)> work_;
    int workCount_ = 0;  // bands in the current job
    int generation_ = 0; // advances with each job
    int pending_ = 0;    // worker bands of the current job not yet done
    bool quitting_ = false;
    std::vector<std::thread> workers_;
};

} // namespace velmo::ffmpeg
