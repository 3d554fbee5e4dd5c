/*
 * Converts the timeline records to and from JSON. Reading goes through json::readStrict and
 * writing through json::writeFields, both working on the record type itself, so the functions here
 * hold no keys of their own. Sound clips and music take one more step on reading, because they
 * name a file in the take folder.
 */
#include "model/timeline_items.h"

#include "model/json.h"
#include "model/take_path.h"

namespace velmo {

SoundClip SoundClip::fromJson(const Json& j) {
    SoundClip clip = json::readStrict<SoundClip>(j);
    // The check needs the parsed name, so it runs after the read and before the clip is handed to
    // the caller. The second argument is the JSON key the name came from.
    requireInsideTake(clip.file, "file");
    return clip;
}

Music Music::fromJson(const Json& j) {
    Music music = json::readStrict<Music>(j);
    // Same order as for a sound clip: the record is returned once its file name has passed.
    requireInsideTake(music.file, "file");
    return music;
}

Zoom Zoom::fromJson(const Json& j) {
    return json::readStrict<Zoom>(j);
}

Json Zoom::toJson() const {
    return json::writeFields(*this);
}

Cut Cut::fromJson(const Json& j) {
    return json::readStrict<Cut>(j);
}

Json Cut::toJson() const {
    return json::writeFields(*this);
}

Speed Speed::fromJson(const Json& j) {
    return json::readStrict<Speed>(j);
}

Json Speed::toJson() const {
    return json::writeFields(*this);
}

Freeze Freeze::fromJson(const Json& j) {
    return json::readStrict<Freeze>(j);
}

Json Freeze::toJson() const {
    return json::writeFields(*this);
}

Mask Mask::fromJson(const Json& j) {
    return json::readStrict<Mask>(j);
}

Json Mask::toJson() const {
    return json::writeFields(*this);
}

CamScene CamScene::fromJson(const Json& j) {
    return json::readStrict<CamScene>(j);
}

Json CamScene::toJson() const {
    return json::writeFields(*this);
}

TextScreen TextScreen::fromJson(const Json& j) {
    return json::readStrict<TextScreen>(j);
}

Json TextScreen::toJson() const {
    return json::writeFields(*this);
}

StyleSection StyleSection::fromJson(const Json& j) {
    return json::readStrict<StyleSection>(j);
}

Json StyleSection::toJson() const {
    return json::writeFields(*this);
}

Json SoundClip::toJson() const {
    return json::writeFields(*this);
}

Json Music::toJson() const {
    return json::writeFields(*this);
}

Annotation Annotation::fromJson(const Json& j) {
    return json::readStrict<Annotation>(j);
}

Json Annotation::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo
