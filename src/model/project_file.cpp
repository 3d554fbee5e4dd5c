/*
 * Converts a take document two ways: a Json tree through the member list in fields(), and text
 * through the take document reader and writer.
 */
#include "model/project_file.h"

#include "model/json.h"
#include "model/take_document.h"

namespace velmo {

ProjectFile ProjectFile::fromJson(const Json& j) {
    return json::readStrict<ProjectFile>(j);
}

Json ProjectFile::toJson() const {
    return json::writeFields(*this);
}

ProjectFile ProjectFile::decode(std::string_view bytes) {
    return readTakeDocument(bytes, json::kDefaultMaxBytes);
}

std::string ProjectFile::encode() const {
    return encodeTakeDocument(*this);
}

} // namespace velmo
