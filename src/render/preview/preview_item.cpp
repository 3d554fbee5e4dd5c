/*
 * Reads the length from the composition on each call, storing nothing.
 */
#include "render/preview/preview_playback.h"

namespace velmo {

double PreviewItem::duration() const {
    return asset ? asset->duration().seconds() : 0.0;
}

} // namespace velmo
