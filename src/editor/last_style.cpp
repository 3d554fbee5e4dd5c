#include "editor/last_style.h"

#include "model/finite_values.h"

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

} // namespace velmo
