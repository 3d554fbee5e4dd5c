#include "app/record_link.h"

#include "model/json.h"
#include "model/string_table.h"

#include <array>
#include <utility>

namespace velmo {

namespace {

constexpr std::string_view kPrefix = "velmo://";
constexpr std::string_view kHost = "record";

constexpr std::array<std::pair<std::string_view, RecordVerb>, 4> kVerbs{{
    {"start", RecordVerb::start},
    {"pause", RecordVerb::pause},
    {"resume", RecordVerb::resume},
    {"stop", RecordVerb::stop},
}};

} // namespace

std::optional<RecordLink> RecordLink::parse(std::string_view text) {
    if (!text.starts_with(kPrefix)) return std::nullopt;
    text.remove_prefix(kPrefix.size());
    // The query and fragment are cut off first, so "velmo://record?x" has host "record".
    text = text.substr(0, text.find_first_of("?#"));
    const auto slash = text.find('/');
    // A user ("me@record"), a port ("record:1") or any other host is not ours.
    if (text.substr(0, slash) != kHost) return std::nullopt;
    RecordLink link;
    if (slash == std::string_view::npos) return link;
    const std::string_view path = text.substr(slash + 1);
    for (const auto& [name, verb] : kVerbs)
        if (path == name) link.verb = verb;
    return link;
}

bool RecordLink::allowed(const Settings& settings) {
    if (settings.problem()) return false;
    const auto value = settings.get(kAllowKey);
    return value && value->is_boolean() && value->get<bool>();
}

std::string RecordLink::refusal(const Settings& settings) {
    if (const auto problem = settings.problem())
        return fillPlaceholders(kUnreadableRefusal, {*problem});
    return kRefusal;
}

} // namespace velmo
