#include "app/app_link.h"

#include "platform/child_process.h"

namespace velmo {

bool openAppLink(const std::string& link, const std::filesystem::path& folder,
                 const std::filesystem::path& executable) {
    if (InstanceLink::send(InstanceLink::openMessage(link), folder)) return true;
    return startDetached({executable.string(), "--open-url", link});
}

} // namespace velmo
