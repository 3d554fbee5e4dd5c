#pragma once

// File names stored in a take are relative to its folder. A name from a damaged or hostile
// document must not reach a file outside that folder, so such a name is an unreadable value.

#include <string_view>

namespace velmo {

// True for a non-empty relative name without ".." parts or NUL characters, which resolves to a
// file below the take folder (short of links inside the folder).
bool isInsideTake(std::string_view name);

// Fails the record being read (DecodeError naming the key) unless isInsideTake(name).
void requireInsideTake(std::string_view name, const char* key);

} // namespace velmo
