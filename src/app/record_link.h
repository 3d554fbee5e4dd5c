#pragma once

// The recording links, velmo://record/<verb>: what a link's text asks for. The text is checked
// exactly: scheme "velmo", host "record" with no user, password or port, and a path of one
// verb. A query or a fragment plays no part. Nothing of the text goes anywhere else.

#include "model/string_table.h"
#include "platform/files/settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmo {

enum class RecordVerb { start, pause, resume, stop };

struct RecordLink {
    // The verb; none when the path names none of the four exactly (the link then does nothing).
    std::optional<RecordVerb> verb;

    // A link to record control, or none for any other text (ignored without a word).
    static std::optional<RecordLink> parse(std::string_view text);

    // Links control recording only while the user turns this setting on, and while the
    // settings file can be read: the user may have just turned them off in it.
    static constexpr const char* kAllowKey = "velmo.allowLinks";
    static bool allowed(const Settings& settings);
    // What the sender of a link is told when they are off.
    static constexpr const char* kRefusal = untranslated(
        "Brisora Recorder doesn't let links control recording. To allow that, turn it on in "
        "Settings under Links and Terminal.");
    // The same when the settings file can't be read: %1 says why.
    static constexpr const char* kUnreadableRefusal = untranslated(
        "Brisora Recorder doesn't let links control recording while it can't read its settings. "
        "%1");
    // Why a link is refused now: kRefusal, or kUnreadableRefusal with the file's problem.
    static std::string refusal(const Settings& settings);
};

} // namespace velmo
