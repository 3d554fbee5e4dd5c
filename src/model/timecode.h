#pragma once

#include <string>

namespace velmo {

// Minutes and seconds as "m:ss" (seconds truncated), or "m:ss.s" with tenths. A negative time
// counts as 0; a time that is not finite shows as 0 too.
std::string timecode(double seconds, bool tenths = false);

} // namespace velmo
