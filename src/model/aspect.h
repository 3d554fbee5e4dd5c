#pragma once

// The aspect of the output frame, stored as its ratio text.

#include "model/geometry.h"
#include "model/json_fields.h"

namespace velmo {

enum class Aspect { wide, classic, square, portrait, tall };

template <> struct json::EnumTexts<Aspect> {
    static constexpr std::array items = {
        std::pair{Aspect::wide, "16:9"sv}, std::pair{Aspect::classic, "4:3"sv},
        std::pair{Aspect::square, "1:1"sv}, std::pair{Aspect::portrait, "3:4"sv},
        std::pair{Aspect::tall, "9:16"sv}};
};

// The output size in whole, even pixels for a short side in pixels. The long side comes from the
// short side itself, not from its even form. A short side that is negative or not finite gives
// 0 × 0; a huge one is limited so the result stays a whole number.
Size aspectSize(Aspect aspect, double shortSide);

} // namespace velmo
