/*
 * Reads and writes the automation record through its own field list; fromStored turns decoding
 * errors into the default record, while fromJson lets them reach its caller.
 */
#include "model/automation.h"

#include "model/json.h"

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

Automation Automation::fromJson(const Json& j) {
    return json::readStrict<Automation>(j);
}

Json Automation::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo
