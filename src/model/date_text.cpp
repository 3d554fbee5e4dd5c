/*
 * Formats dates with ICU in a locale shared by the whole process. The mutex guards only the
 * locale's name; each thread keeps its own formatter and compares names on each call, so a change
 * of locale reaches it at its next date.
 */
#include "model/date_text.h"

#include <memory>
#include <mutex>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velmo {

namespace {

std::mutex localeLock;
std::string& dateLocale() {
    static std::string identifier;
    return identifier;
}

} // namespace

void setDateLocale(const std::string& identifier) {
    std::lock_guard hold(localeLock);
    dateLocale() = identifier;
}

std::string dateTimeText(Date when) {
    std::string identifier;
    {
        std::lock_guard hold(localeLock);
        // Copied under the lock, so formatting runs without holding it.
        identifier = dateLocale();
    }
    // Making a formatter is costly; a listing formats one date per take.
    thread_local std::string madeFor;
    thread_local std::unique_ptr<icu::DateFormat> format;
    if (!format || madeFor != identifier) {
        const icu::Locale locale =
            identifier.empty() ? icu::Locale::getDefault() : icu::Locale(identifier.c_str());
        format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                             icu::DateFormat::kShort, locale));
        madeFor = identifier;
    }
    // ICU may return no formatter; the text is then empty, and the next call tries again.
    if (!format) return {};
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    icu::UnicodeString out;
    // UDate counts milliseconds since the Unix epoch as a double.
    format->format(UDate(ms.count()), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

} // namespace velmo
