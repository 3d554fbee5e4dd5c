#include "model/timeline_items.h"

#include "model/take_path.h"

namespace velmo {

SoundClip SoundClip::fromJson(const Json& j) {
    SoundClip clip = json::readStrict<SoundClip>(j);
    requireInsideTake(clip.file, "file");
    return clip;
}

Music Music::fromJson(const Json& j) {
    Music music = json::readStrict<Music>(j);
    requireInsideTake(music.file, "file");
    return music;
}

} // namespace velmo
