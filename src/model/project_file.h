#pragma once

// The take document, project.json: what was captured, what the editor added, and a few facts
// about the take. Read strictly: damage outside the edit makes the whole document unreadable,
// while damage inside the edit costs only the damaged fields of the edit.

#include "model/edit.h"
#include "model/json_fields.h"
#include "model/recording.h"
#include "model/recording_metadata.h"
#include "model/same_value.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmo {

struct ProjectFile {
    Recording recording;
    Edit edit;
    std::optional<std::string> title;
    std::optional<RecordingMetadata> metadata;
    std::optional<double> playhead; // the editor's last position, source seconds

    static constexpr auto fields() {
        return std::tuple{json::field("recording", &ProjectFile::recording),
                          json::field("edit", &ProjectFile::edit),
                          json::field("title", &ProjectFile::title),
                          json::field("metadata", &ProjectFile::metadata),
                          json::field("playhead", &ProjectFile::playhead)};
    }
    static ProjectFile fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const ProjectFile& o) const { return sameFields(*this, o); }

    // From the bytes of project.json; throws DecodeError when the document is unreadable.
    static ProjectFile decode(std::string_view bytes);
    // Compact JSON text; throws EncodeError when a number is not finite.
    std::string encode() const;
};

} // namespace velmo
