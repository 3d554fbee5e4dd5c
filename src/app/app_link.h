#pragma once

#include "platform/instance_link.h"

#include <filesystem>
#include <string>

namespace velmo {

// Hands a velmo:// link to the running window application over the instance link in `folder`;
// with none running, starts `executable --open-url <link>` on its own. Whether either worked.
bool openAppLink(const std::string& link,
                 const std::filesystem::path& folder = InstanceLink::defaultFolder(),
                 const std::filesystem::path& executable = "/proc/self/exe");

} // namespace velmo
