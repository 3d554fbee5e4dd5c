#pragma once

#include "model/creation_date.h"

#include <string>

namespace velmo {

// The locale whose date and time formats every shown date takes ("de_DE"): the window
// application sets its interface language's at start; empty (the default) keeps the process's
// own locale. Threads: any.
void setDateLocale(const std::string& identifier);

// A date for people: the date locale's abbreviated date and short time of day, in the local
// time zone (for example "Dec 13, 2026, 3:48 PM", or "13.12.2026, 15:48" in German).
std::string dateTimeText(Date when);

} // namespace velmo
