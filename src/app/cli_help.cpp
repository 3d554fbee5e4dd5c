/*
 * Prints the command list, refusing any word after the command.
 */
#include "app/cli.h"

namespace velmo {

void CLI::help(Arguments& arguments) {
    noMoreArguments(arguments);
    print(helpText());
}

} // namespace velmo
