#include "editor/last_style.h"

#include "model/finite_values.h"
#include "model/json.h"

#include <set>
#include <string>

namespace velmo {

void storeLastStyle(Settings& settings, const Style& style) {
    std::optional<Json> stored = settings.get(kLastStyleKey);
    if (!allFinite(style)) {
        if (stored) settings.remove(kLastStyleKey);
        return;
    }
    Json next = json::write(style);
    if (stored && *stored == next) return;
    settings.set(kLastStyleKey, std::move(next));
}

std::optional<Style> lastStyle(const Settings& settings) {
    std::optional<Json> stored = settings.get(kLastStyleKey);
    if (!stored) return std::nullopt;
    try {
        return json::read<Style>(*stored);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

Style carriedStyle(const Style& last, const Style& before, const Style& after) {
    // Groups whose fields are chosen one by one; any other field is one choice, a colour or a
    // logo as a whole.
    static const std::set<std::string> kGroups = {"cam", "cursor", "captions", "tone"};
    const Json from = before.toJson();
    const Json to = after.toJson();
    Json carried = last.toJson();
    for (const auto& [key, value] : to.items()) {
        const Json* old = from.contains(key) ? &from.at(key) : nullptr;
        if (old && *old == value) continue;
        if (old && kGroups.count(key) && old->is_object() && value.is_object() &&
            carried.contains(key) && carried.at(key).is_object()) {
            for (const auto& [field, setting] : value.items())
                if (!old->contains(field) || old->at(field) != setting)
                    carried[key][field] = setting;
            continue;
        }
        carried[key] = value;
    }
    // An optional field taken away (the logo, say) is gone for new recordings too.
    for (const auto& [key, value] : from.items())
        if (!to.contains(key)) carried.erase(key);
    return Style::fromJson(carried);
}

} // namespace velmo
