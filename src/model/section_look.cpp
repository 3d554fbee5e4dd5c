/*
 * Converts a style section's look to and from JSON through the shared json helpers.
 */
#include "model/section_look.h"

#include "model/json.h"

namespace velmo {

SectionLook SectionLook::fromJson(const Json& j) {
    return json::readStrict<SectionLook>(j);
}

Json SectionLook::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo
