/*
 * Prints the names of the starter looks, then of the saved ones, one to a line. Saved looks that
 * couldn't be read are counted and mentioned through say before the list.
 */
#include "app/cli.h"
#include "model/looks.h"
#include "model/unicode_text.h"
#include "platform/files/paths.h"

namespace velmo {

void CLI::looks(Arguments& arguments) {
    noMoreArguments(arguments);
    std::string out;
    for (const auto& starter : Looks::starters())
        out += std::string(starter.name) + "\n";
    int unreadable = 0;
    for (const auto& look : Looks(paths::dataDir()).load(&unreadable))
        out += text::printable(look.name) + "\n";
    if (unreadable > 0) say("velmo: " + unreadableNote(unreadable, "of your saved looks"));
    out.pop_back();
    print(out);
}

} // namespace velmo
