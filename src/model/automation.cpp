#include "model/automation.h"

namespace velmo {

Automation Automation::fromStored(const std::optional<Json>& stored) {
    if (!stored) return {};
    try {
        return fromJson(*stored);
    } catch (const DecodeError&) {
        return {};
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

} // namespace velmo
