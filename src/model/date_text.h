#pragma once

#include "model/creation_date.h"

#include <string>

namespace velmo {

// A date for people: the user's locale's abbreviated date and short time of day, in the local
// time zone (for example "Dec 13, 2026, 3:48 PM").
std::string dateTimeText(Date when);

} // namespace velmo
