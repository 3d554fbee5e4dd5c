#pragma once

#include <string>
#include <vector>

namespace velmo {

// The process entry: looks at the arguments once and starts one mode for the process's life.
class Entry {
public:
    enum class ModeKind { commandLine, renderTest, windowApp };
    struct Mode {
        ModeKind kind = ModeKind::windowApp;
        std::vector<std::string> cliArguments; // commandLine
        std::string input, output, aspect;     // renderTest; aspect is one of the ratio texts
    };

    // args[0] is the executable's path.
    static Mode choose(const std::vector<std::string>& args);

    // Runs the chosen mode and returns the process's exit status.
    static int main(int argc, char** argv);

    // The window application, linked in by the executable (app/ knows no windows). Without
    // one, the window mode prints the command line's help.
    using WindowApp = int (*)(int argc, char** argv);
    static void setWindowApp(WindowApp app);
};

} // namespace velmo
