/*
 * Answers questions about a file's tracks by searching them in file order, with null or zeros when
 * there is no video.
 */
#include "platform/media/media_probe.h"

namespace velmo {

const MediaTrack* MediaInfo::firstVideo() const {
    for (const auto& t : tracks)
        if (t.kind == TrackKind::video) return &t;
    return nullptr;
}

// The pointers lead into `tracks`, so they dangle once it is changed or destroyed.
std::vector<const MediaTrack*> MediaInfo::audioTracks() const {
    std::vector<const MediaTrack*> audio;
    for (const auto& t : tracks)
        if (t.kind == TrackKind::audio) audio.push_back(&t);
    return audio;
}

Size MediaInfo::naturalSize() const {
    const MediaTrack* v = firstVideo();
    return v ? Size{double(v->width), double(v->height)} : Size{};
}

int MediaInfo::rotation() const {
    const MediaTrack* v = firstVideo();
    return v ? v->rotation : 0;
}

Size MediaInfo::displaySize() const {
    Size s = naturalSize();
    // 90 and 270 both leave 90 here, so 1920×1080 becomes 1080×1920.
    return rotation() % 180 == 90 ? Size{s.height, s.width} : s;
}

} // namespace velmo
