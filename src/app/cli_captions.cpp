/*
 * Makes captions from a take's voice and saves them in place of those it had.
 */
#include "app/cli.h"
#include "model/captions.h"
#include "platform/desktop/system_locale.h"
#include "tools/transcriber.h"

#include <fmt/format.h>

namespace velmo {

void CLI::captions(Arguments& arguments) {
    // Taken out before takeWord(), which refuses whatever is left after the take word.
    const std::optional<std::string> language = option("--language", arguments);
    const Project::Ptr take = takeWord("captions", arguments);
    const std::string locale = language.value_or(systemLocaleIdentifier());
    const Transcript transcript = Transcriber::transcribe(*take, locale, [](double) {});
    const auto lines = Captions::lines(transcript.words, 42, 4, 0.7);
    // Reached only if transcription succeeded.
    take->saveChange([&lines](Edit& edit) { edit.captions = lines; });
    print(fmt::format("{} caption lines", take->edit().captions.size()));
}

} // namespace velmo
