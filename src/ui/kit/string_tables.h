#pragma once

// The translation tables compiled into the program: one JSON object per language, English
// text -> translated text, at :/translations/<code>.json. English needs none: its texts are the
// keys.
// Threads: any.

#include "model/string_table.h"

#include <optional>
#include <string>

namespace velmo::ui {

// Whether the program carries a table for the language `code` ("de", "pt-BR"); "en" always.
bool hasStringTable(const std::string& code);

// The table of `code`; nothing when the program carries none or it can't be read (logged).
std::optional<StringTable> loadStringTable(const std::string& code);

} // namespace velmo::ui
