#include "model/recording.h"

#include "model/take_path.h"

namespace velmo {

CursorShape CursorShape::fromJson(const Json& j) {
    CursorShape shape = json::readStrict<CursorShape>(j);
    requireInsideTake(shape.file, "file");
    return shape;
}

} // namespace velmo
