#include "model/recording.h"

#include "model/take_path.h"

namespace velmo {

CursorShape CursorShape::fromJson(const Json& j) {
    CursorShape shape = json::readStrict<CursorShape>(j);
    requireInsideTake(shape.file, "file");
    return shape;
}

std::vector<std::string> Recording::audioTrackLabels(std::size_t trackCount) const {
    std::vector<std::string> labels(trackCount);
    if (audioTracks) {
        for (std::size_t i = 0; i < trackCount && i < audioTracks->size(); ++i)
            labels[i] = (*audioTracks)[i];
    } else if (trackCount == 2) {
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
    return mic.empty() ? all : mic;
}

} // namespace velmo
