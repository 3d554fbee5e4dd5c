/*
 * Converts the parts of a look to and from JSON by handing each record's fields() list to the
 * shared readers and writers, so a member listed there needs no change here.
 */
#include "model/style_parts.h"

#include "model/json.h"

namespace velmo {

RGB RGB::fromJson(const Json& j) {
    return json::readStrict<RGB>(j);
}

Json RGB::toJson() const {
    return json::writeFields(*this);
}

Insets Insets::fromJson(const Json& j) {
    return json::readStrict<Insets>(j);
}

Json Insets::toJson() const {
    return json::writeFields(*this);
}

CamStyle CamStyle::fromJson(const Json& j) {
    // A lenient read loses only the key it can't read; the strict records here are refused whole
    // when a required key is missing.
    return json::readLenient<CamStyle>(j);
}

Json CamStyle::toJson() const {
    return json::writeFields(*this);
}

CursorStyle CursorStyle::fromJson(const Json& j) {
    return json::readLenient<CursorStyle>(j);
}

Json CursorStyle::toJson() const {
    return json::writeFields(*this);
}

LogoStyle LogoStyle::fromJson(const Json& j) {
    return json::readStrict<LogoStyle>(j);
}

Json LogoStyle::toJson() const {
    return json::writeFields(*this);
}

KeyStyle KeyStyle::fromJson(const Json& j) {
    return json::readStrict<KeyStyle>(j);
}

Json KeyStyle::toJson() const {
    return json::writeFields(*this);
}

Card Card::fromJson(const Json& j) {
    return json::readStrict<Card>(j);
}

Json Card::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo
