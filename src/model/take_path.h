#pragma once

// File names stored in a take are relative to its folder. A name from a damaged or hostile
// document must not reach a file outside that folder, so such a name is an unreadable value.

#include "model/json.h"

#include <string>
#include <string_view>

namespace velmo {

// True for a non-empty relative name without ".." parts or NUL characters, which resolves to a
// file below the take folder (short of links inside the folder).
bool isInsideTake(std::string_view name);

// Strict read of a stored file name: fails the record when the name leaves the take folder.
std::string requiredTakePath(const Json& obj, const char* key);

} // namespace velmo
