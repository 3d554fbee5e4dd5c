#include "model/project_file.h"

#include "model/json.h"

namespace velmo {

ProjectFile ProjectFile::fromJson(const Json& j) {
    return json::readStrict<ProjectFile>(j);
}

Json ProjectFile::toJson() const {
    return json::writeFields(*this);
}

ProjectFile ProjectFile::decode(std::string_view bytes) {
    return json::decode<ProjectFile>(bytes);
}

std::string ProjectFile::encode() const {
    return json::encodeRecord(*this);
}

} // namespace velmo
