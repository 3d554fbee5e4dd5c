#include "app/cli.h"
#include "model/captions.h"
#include "platform/system_locale.h"
#include "tools/transcriber.h"

#include <fmt/format.h>

namespace velmo {

void CLI::captions(Arguments& arguments) {
    const std::optional<std::string> language = option("--language", arguments);
    const Project::Ptr take = takeWord("captions", arguments);
    const std::string locale = language.value_or(systemLocaleIdentifier());
    const Transcript transcript = Transcriber::transcribe(*take, locale, [](double) {});
    Edit edit = take->edit();
    edit.captions = Captions::lines(transcript.words, 42, 4, 0.7);
    take->setEdit(std::move(edit));
    take->save();
    print(fmt::format("{} caption lines", take->edit().captions.size()));
}

} // namespace velmo
