/*
 * Reads and writes a take's captured records as JSON, each type handing the work to the shared
 * json helpers, and decides which sound tracks carry speech. voiceTracks() builds on
 * audioTrackLabels(), so a change to the default labels there also changes which tracks count as
 * voice.
 */
#include "model/recording.h"

#include "model/json.h"
#include "model/take_path.h"

namespace velmo {

CursorShape CursorShape::fromJson(const Json& j) {
    CursorShape shape = json::readStrict<CursorShape>(j);
    // The path comes from the document, so a shape is returned only once it has passed this check.
    requireInsideTake(shape.file, "file");
    return shape;
}

std::vector<std::string> Recording::audioTrackLabels(std::size_t trackCount) const {
    std::vector<std::string> labels(trackCount);
    if (audioTracks) {
        // The two lengths may differ: three tracks with stored labels {"mic"} give {"mic", "",
        // ""}, and surplus labels are dropped.
        for (std::size_t i = 0; i < trackCount && i < audioTracks->size(); ++i)
            labels[i] = (*audioTracks)[i];
    } else if (trackCount == 2) {
        // Reached only when no list is stored; a stored empty list leaves both tracks unlabelled.
        labels = {"system", "mic"};
    }
    return labels;
}

std::vector<std::size_t> Recording::voiceTracks(std::size_t trackCount) const {
    const std::vector<std::string> labels = audioTrackLabels(trackCount);
    std::vector<std::size_t> mic, all;
    for (std::size_t i = 0; i < trackCount; ++i) {
        all.push_back(i);
        if (labels[i] == "mic") mic.push_back(i);
    }
    // Labels {"system", "mic"} give {1}; three unlabelled tracks give {0, 1, 2}.
    return mic.empty() ? all : mic;
}

CursorSample CursorSample::fromJson(const Json& j) {
    return json::readStrict<CursorSample>(j);
}

Json CursorSample::toJson() const {
    return json::writeFields(*this);
}

Click Click::fromJson(const Json& j) {
    return json::readStrict<Click>(j);
}

Json Click::toJson() const {
    return json::writeFields(*this);
}

Activity Activity::fromJson(const Json& j) {
    return json::readStrict<Activity>(j);
}

Json Activity::toJson() const {
    return json::writeFields(*this);
}

Json CursorShape::toJson() const {
    return json::writeFields(*this);
}

KeyStroke KeyStroke::fromJson(const Json& j) {
    return json::readStrict<KeyStroke>(j);
}

Json KeyStroke::toJson() const {
    return json::writeFields(*this);
}

Recording Recording::fromJson(const Json& j) {
    return json::readStrict<Recording>(j);
}

Json Recording::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo
