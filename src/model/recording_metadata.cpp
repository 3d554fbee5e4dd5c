/*
 * Converts a take's drafted texts to and from JSON through the shared json helpers.
 */
#include "model/recording_metadata.h"

#include "model/json.h"

namespace velmo {

RecordingMetadata RecordingMetadata::fromJson(const Json& j) {
    return json::readStrict<RecordingMetadata>(j);
}

Json RecordingMetadata::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo
