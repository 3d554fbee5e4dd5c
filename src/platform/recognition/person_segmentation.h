#pragma once

// Finds the person in a camera picture, for removing or blurring the background behind them.
// No on-device segmentation model is available on Linux: the platform's service reports itself
// unavailable and gives no masks, and callers show the camera with its background.

#include "platform/media/image_buffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmo {

class PersonSegmentation {
public:
    enum class Quality { fast, balanced };

    // One byte per pixel, 255 where the person is.
    struct Mask {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels; // width × height, rows packed
    };

    virtual ~PersonSegmentation() = default;
    virtual bool available() const = 0;
    // The person mask of a picture, or none (unavailable, or nothing found).
    virtual std::optional<Mask> segment(const BgraView& picture, Quality quality) = 0;

    // The platform's segmentation. One instance belongs to one thread at a time.
    static std::unique_ptr<PersonSegmentation> create();
};

} // namespace velmo
