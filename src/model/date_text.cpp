#include "model/date_text.h"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velmo {

std::string dateTimeText(Date when) {
    // Making a formatter is costly; a listing formats one date per take.
    thread_local std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format) return {};
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    icu::UnicodeString out;
    format->format(UDate(ms.count()), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

} // namespace velmo
