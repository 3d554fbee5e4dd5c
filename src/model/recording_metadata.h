#pragma once

// The drafted description of a take. Both texts are required whenever the record is present.

#include "model/json_fields.h"
#include "model/same_value.h"

#include <string>

namespace velmo {

struct RecordingMetadata {
    std::string summary;
    std::string chapters; // the chapter list as one text

    static constexpr auto fields() {
        return std::tuple{json::field("summary", &RecordingMetadata::summary),
                          json::field("chapters", &RecordingMetadata::chapters)};
    }
    static RecordingMetadata fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const RecordingMetadata& o) const { return sameFields(*this, o); }
};

} // namespace velmo
