#pragma once

// The interface language, chosen once at start before the first window: the language the
// settings window stored (AppleLanguages), then the system's preferred languages; the first of
// them that the program has a string table for, English otherwise.
// Threads: main thread, before any other thread looks a text up.

#include "model/json_fields.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCoreApplication;

namespace velmo {
class Settings;
}

namespace velmo::ui {

// The code of the languages table ("de", "pt-BR") to start in. Each preferred entry names the
// table row whose code it begins with (so "de-AT" is "de"); entries without a row or without a
// string table are passed over. `stored` comes first when it is a list of texts, then `system`.
std::string startLanguage(const std::optional<Json>& stored, const std::vector<std::string>& system,
                          const std::function<bool(const std::string&)>& hasTable);

// The locale whose date and time formats go with the interface language `code`: the system's
// locale `system` ("de_AT") when it speaks that language, so its region's formats stay; else the
// language itself ("de").
std::string formatLocale(const std::string& code, const std::string& system);

// The system's preferred interface languages, first preferred first ("de-DE", "de").
std::vector<std::string> systemLanguages();

// Installs the string table of the start language and, where Debian's Qt translations are
// installed, Qt's own texts (dialog buttons, the file dialog) in the same language; dates take
// the language's formats. Returns the language's code.
std::string installInterfaceLanguage(const Settings& settings, QCoreApplication& application);

} // namespace velmo::ui
