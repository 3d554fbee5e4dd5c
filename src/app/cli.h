#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo {

// The command-line tool: one command per process.
class CLI {
public:
    // A command's failure with its exit status (1 failed, 2 used wrongly).
    struct Failure {
        std::string message;
        std::int32_t code = 1;
    };

    static const char* helpText();

    // Never throws: failures become a message on standard error and a status.
    static std::int32_t run(std::vector<std::string> arguments);

    // Writes text and a line feed to standard error in one write.
    static void say(const std::string& text);
};

} // namespace velmo
