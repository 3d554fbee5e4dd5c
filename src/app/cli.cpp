#include "app/cli.h"

#include "model/unicode_text.h"
#include "platform/files/paths.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace velmo {

namespace {

using Command = void (*)(CLI::Arguments&);

struct CommandEntry {
    std::string_view word;
    Command run;
    std::string_view usage; // its lines in the help; empty for a second spelling
};

// Compared in this order; the first match wins. The help lists the usage lines in this order, so
// it names exactly the commands this build has.
const CommandEntry kCommands[] = {
    {"list", &CLI::list,
     "  velmo list [--json]                 Takes in your library, newest first"},
    {"info", &CLI::info, "  velmo info <take> [--json]          Details of a take"},
    {"export", &CLI::exportCommand,
     "  velmo export <take> [options]       Render a video\n"
     "      --preset best|web|small|4k        Quality (default web)\n"
     "      --look <name>                     Apply a look to this export only\n"
     "      --out <file>                      Where to save it (default: ~/Videos)"},
    {"subtitles", &CLI::subtitles, "  velmo subtitles <take> [--vtt] [--out <file>]"},
    {"captions", &CLI::captions,
     "  velmo captions <take> [--language en-US]    Make captions from the voice"},
    {"clean-voice", &CLI::cleanVoice, "  velmo clean-voice <take>            Clean up the voice"},
    {"automate", &CLI::automate,
     "  velmo automate <take>               Run your after-recording automation"},
    {"looks", &CLI::looks, "  velmo looks                         Starter and saved looks"},
    {"music", &CLI::music,
     "  velmo music [name]                  List the music library, or save a track"},
    {"record", &CLI::record,
     "  velmo record start|pause|resume|stop    Control the app (allow this in Settings first)"},
    {"version", &CLI::version, "  velmo version"},
    {"help", &CLI::help, ""},
    {"--help", &CLI::help, ""},
    {"-h", &CLI::help, ""},
    {"--version", &CLI::version, ""},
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

// A message may hold names from takes: nothing in it may steer the terminal. Its own line
// breaks stay.
std::string shownLines(const std::string& message) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t nl; (nl = message.find('\n', from)) != std::string::npos; from = nl + 1)
        out += text::printable(message.substr(from, nl - from)) + "\n";
    return out + text::printable(message.substr(from));
}

} // namespace

std::string CLI::helpText() {
    std::string text = "velmo: work with your Brisora Recorder recordings from the terminal.\n\n";
    for (const CommandEntry& c : kCommands)
        if (!c.usage.empty()) text.append(c.usage).append("\n");
    text += "\n<take> is \"latest\", a folder path, or a take's name.";
    return text;
}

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

void CLI::noMoreArguments(const Arguments& arguments) {
    if (arguments.empty()) return;
    const std::string& word = arguments.front();
    if (word.size() > 1 && word.front() == '-')
        throw Failure{"Unknown option “" + word + "”. Try `velmo help`.", 2};
    throw Failure{"Unexpected “" + word + "”. Try `velmo help`.", 2};
}

bool CLI::flag(const std::string& name, Arguments& arguments) {
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (*it != name) continue;
        arguments.erase(it);
        return true;
    }
    return false;
}

Project::Ptr CLI::takeWord(const std::string& command, Arguments& arguments, Detail detail) {
    if (arguments.empty())
        throw Failure{"Say which take, for example `velmo " + command + " latest`.", 2};
    // An option the command does not know stands where the take word would be.
    if (arguments.front().size() > 1 && arguments.front().front() == '-')
        noMoreArguments(arguments);
    std::string word = arguments.front();
    arguments.erase(arguments.begin());
    noMoreArguments(arguments);
    Project::Ptr chosen;
    if (word == "latest") {
        // Only the newest readable take matters; no need to decode the whole library.
        auto newest = Project::newest(paths::libraryDir());
        chosen = take(word, newest ? std::vector{newest} : std::vector<Project::Ptr>{});
    } else {
        chosen = take(word, Project::all(paths::libraryDir()));
    }
    if (detail == Detail::whole) chosen = wholeTake(chosen);
    // From here on the command works on the folder it read, opened once, whatever another user
    // who can write the library puts under its name meanwhile.
    (void)chosen->folderHandle();
    return chosen;
}

void CLI::perform(Arguments& arguments) {
    if (arguments.empty()) return help(arguments);
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    for (const CommandEntry& c : kCommands)
        if (command == c.word) return c.run(arguments);
    throw Failure{"Unknown command “" + command + "”. Try `velmo help`.", 2};
}

std::int32_t CLI::run(Arguments arguments) {
    std::int32_t status = 0;
    try {
        perform(arguments);
    } catch (const Failure& f) {
        status = f.code;
        std::fflush(stdout);
        say("velmo: " + shownLines(f.message));
    } catch (const std::exception& e) {
        status = 1;
        std::fflush(stdout);
        say("velmo: " + shownLines(e.what()));
    }
    // Output that can't be written (a full disk, a closed pipe) is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (status == 0) say("velmo: Couldn't write the output.");
        return status == 0 ? 1 : status;
    }
    return status;
}

} // namespace velmo
