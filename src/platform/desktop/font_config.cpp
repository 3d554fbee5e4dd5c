#include "platform/desktop/font_config.h"

#include <fontconfig/fontconfig.h>

namespace velmo {

std::shared_future<void> readFontConfigAhead() {
    // Loaded once per process; the toolkit's own call then finds it ready.
    return std::async(std::launch::async, [] { FcInit(); }).share();
}

} // namespace velmo
