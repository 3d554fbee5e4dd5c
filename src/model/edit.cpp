/*
 * Converts the edit and some of its parts to and from JSON through shared helpers, so no key is
 * spelled out here.
 */
#include "model/edit.h"

#include "model/json.h"

namespace velmo {

AudioGains AudioGains::fromJson(const Json& j) {
    return json::readStrict<AudioGains>(j);
}

Json AudioGains::toJson() const {
    return json::writeFields(*this);
}

VoiceSettings VoiceSettings::fromJson(const Json& j) {
    return json::readStrict<VoiceSettings>(j);
}

Json VoiceSettings::toJson() const {
    return json::writeFields(*this);
}

Sync Sync::fromJson(const Json& j) {
    return json::readStrict<Sync>(j);
}

Json Sync::toJson() const {
    return json::writeFields(*this);
}

// Lenient, unlike the strict reading of the three smaller types when they are read on their own.
Edit Edit::fromJson(const Json& j) {
    return json::readLenient<Edit>(j);
}

Json Edit::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo
