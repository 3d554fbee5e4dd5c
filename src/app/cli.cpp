#include "app/cli.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace velmo {

namespace {

using Command = void (*)(CLI::Arguments&);

// Compared in this order; the first match wins.
const std::pair<std::string_view, Command> kCommands[] = {
    {"help", &CLI::help},       {"--help", &CLI::help},          {"-h", &CLI::help},
    {"version", &CLI::version}, {"--version", &CLI::version},    {"list", &CLI::list},
    {"info", &CLI::info},       {"export", &CLI::exportCommand}, {"automate", &CLI::automate},
    {"looks", &CLI::looks},     {"music", &CLI::music},          {"record", &CLI::record},
};

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= std::size_t(n);
    }
}

} // namespace

void CLI::say(const std::string& text) {
    writeAll(STDERR_FILENO, text + "\n");
}

void CLI::print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

std::optional<std::string> CLI::option(const std::string& name, Arguments& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != name) continue;
        if (i + 1 == arguments.size()) throw Failure{name + " needs a value.", 2};
        std::string value = arguments[i + 1];
        arguments.erase(arguments.begin() + std::ptrdiff_t(i),
                        arguments.begin() + std::ptrdiff_t(i + 2));
        return value;
    }
    return std::nullopt;
}

bool CLI::flag(const std::string& name, Arguments& arguments) {
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (*it != name) continue;
        arguments.erase(it);
        return true;
    }
    return false;
}

Project::Ptr CLI::takeWord(const std::string& command, Arguments& arguments) {
    if (arguments.empty())
        throw Failure{"Say which take, for example `velmo " + command + " latest`.", 2};
    std::string word = arguments.front();
    arguments.erase(arguments.begin());
    if (word == "latest") {
        // Only the newest readable take matters; no need to decode the whole library.
        auto newest = Project::newest(paths::libraryDir());
        return take(word, newest ? std::vector{newest} : std::vector<Project::Ptr>{});
    }
    return take(word, Project::all(paths::libraryDir()));
}

void CLI::perform(Arguments& arguments) {
    if (arguments.empty()) return help(arguments);
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    for (const auto& [word, run] : kCommands)
        if (command == word) return run(arguments);
    throw Failure{"Unknown command “" + command + "”. Try `velmo help`.", 2};
}

std::int32_t CLI::run(Arguments arguments) {
    std::int32_t status = 0;
    try {
        perform(arguments);
    } catch (const Failure& f) {
        status = f.code;
        std::fflush(stdout);
        say("velmo: " + f.message);
    } catch (const std::exception& e) {
        status = 1;
        std::fflush(stdout);
        say(std::string("velmo: ") + e.what());
    }
    // Output that can't be written (a full disk, a closed pipe) is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (status == 0) say("velmo: Couldn't write the output.");
        return status == 0 ? 1 : status;
    }
    return status;
}

} // namespace velmo
