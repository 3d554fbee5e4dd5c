#include "app/entry.h"

#include "app/cli.h"
#include "app/render_test.h"

#include <array>
#include <cstdio>

namespace velmo {

namespace {

constexpr std::array<const char*, 5> kRatios = {"16:9", "9:16", "1:1", "4:3", "4:5"};

std::string ratioOrDefault(const std::string& text) {
    for (const char* r : kRatios)
        if (text == r) return text;
    return "16:9";
}

} // namespace

Entry::Mode Entry::choose(const std::vector<std::string>& args) {
    Mode mode;
    if (args.size() >= 2 && args[1] == "--cli") {
        mode.kind = ModeKind::commandLine;
        mode.cliArguments.assign(args.begin() + 2, args.end());
        return mode;
    }
    if (args.size() <= 1) return mode;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--render-test") continue;
        if (args.size() - i - 1 < 2) return mode;
        mode.kind = ModeKind::renderTest;
        mode.input = args[i + 1];
        mode.output = args[i + 2];
        mode.aspect = ratioOrDefault(i + 3 < args.size() ? args[i + 3] : "16:9");
        return mode;
    }
    return mode;
}

int Entry::main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    Mode mode = choose(args);
    switch (mode.kind) {
    case ModeKind::commandLine:
        return CLI::run(std::move(mode.cliArguments));
    case ModeKind::renderTest:
        return RenderTest::run(mode.input, mode.output,
                               json::fromText<Aspect>(mode.aspect).value_or(Aspect::wide));
    case ModeKind::windowApp:
        // Until the window application exists, the command line's help stands in for it.
        return CLI::run({});
    }
    return 1;
}

} // namespace velmo
