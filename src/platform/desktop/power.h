#pragma once

// Keeping the display awake while recording (a screen-saver inhibit on the session bus).

#include <memory>
#include <string>

namespace velmo {

// Held for as long as the activity lasts; destroying it ends the activity.
class PowerActivity {
public:
    virtual ~PowerActivity() = default;
};

class Power {
public:
    virtual ~Power() = default;
    // Never fails: without a way to inhibit, the activity does nothing.
    virtual std::unique_ptr<PowerActivity> begin(const std::string& reason) = 0;
};

} // namespace velmo
