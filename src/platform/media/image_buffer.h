#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace velmo {

// A borrowed view of premultiplied BGRA pixels (bytes B, G, R, A per pixel, rows `stride` bytes
// apart). It does not own the bytes: they must outlive every call that takes the view.
struct BgraView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;

    bool empty() const { return data == nullptr || width <= 0 || height <= 0; }
    const std::uint8_t* row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
};

// Premultiplied BGRA pixels, immutable once made and cheap to copy (the bytes are shared), so a
// decoded frame can be handed between threads and wrapped by a QImage without copying.
// Any thread may read it; it never changes after construction.
class ImageBuffer {
public:
    ImageBuffer() = default;

    // Allocates width × height pixels with a 64-byte aligned stride and lets `fill` write them
    // once, before the buffer becomes immutable. Throws VelmoError for sizes that are not positive
    // or above the pixel limit.
    static ImageBuffer make(int width, int height,
                            const std::function<void(std::uint8_t* data, int stride)>& fill);
    // A deep copy of `view`.
    static ImageBuffer copyOf(const BgraView& view);

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    bool isNull() const { return !bytes_; }
    const std::uint8_t* data() const { return bytes_.get(); }
    BgraView view() const { return {bytes_.get(), width_, height_, stride_}; }
    // Keeps the bytes alive for a wrapper (e.g. a QImage cleanup function) that outlives this
    // value.
    std::shared_ptr<const std::uint8_t[]> shareBytes() const { return bytes_; }

    // The largest picture any buffer may hold (width × height): 16384 × 16384.
    static constexpr std::int64_t maxPixels = 16384LL * 16384LL;

private:
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    std::shared_ptr<const std::uint8_t[]> bytes_;
};

// 8-bit 4:2:0 planes in Rec. 709 limited range (luma 16..235): luma, then Cb and Cr at half the
// size each way (rounded up). Immutable once made and cheap to copy; `keep` holds the memory.
struct PlanarPicture {
    int width = 0;
    int height = 0;
    const std::uint8_t* planes[3] = {};
    int strides[3] = {};
    std::shared_ptr<const void> keep;

    bool isNull() const { return planes[0] == nullptr; }
};

} // namespace velmo
