#include "app/cli.h"
#include "model/looks.h"
#include "platform/paths.h"

namespace velmo {

void CLI::looks(Arguments&) {
    std::string text;
    for (const auto& starter : Looks::starters())
        text += std::string(starter.name) + "\n";
    for (const auto& look : Looks(paths::dataDir()).load())
        text += look.name + "\n";
    text.pop_back();
    print(text);
}

} // namespace velmo
