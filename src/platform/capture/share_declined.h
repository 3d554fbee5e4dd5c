#pragma once

// The user declined the desktop's screen-sharing dialog (or let it go unanswered): nothing is
// wrong with the desktop's sharing. Callers that asked for something other than a recording
// tell it in their own words.

#include "model/velmo_error.h"

namespace velmo {

class ShareDeclined : public VelmoError {
public:
    ShareDeclined()
        : VelmoError(textKey("Screen sharing was not allowed, so nothing was recorded.")) {}
};

} // namespace velmo
