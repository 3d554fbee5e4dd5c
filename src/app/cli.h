#pragma once

// The command-line tool: one command per process. Each command is one static function in a file
// of its own (cli_<command>.cpp), listed once in the dispatch table of cli.cpp.
//
// Threads: stateless; commands run on the calling thread. say() and the printers may be called
// from any thread.

#include "model/project.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

class CLI {
public:
    // A command's failure with its exit status (1 failed, 2 used wrongly).
    struct Failure {
        std::string message;
        std::int32_t code = 1;
    };

    using Arguments = std::vector<std::string>;

    // The help: the usage lines of the commands this build has.
    static std::string helpText();

    // Never throws: failures become a message on standard error and a status.
    static std::int32_t run(Arguments arguments);

    // Writes text and a line feed to standard error in one write.
    static void say(const std::string& text);

    // Writes text and a line feed to standard output. Text from takes (names, folders) goes
    // through text::printable() first.
    static void print(const std::string& text);

    // Takes "name value" out of the arguments; nothing when the name is absent. Throws a
    // Failure (status 2) when the name is the last word.
    static std::optional<std::string> option(const std::string& name, Arguments& arguments);

    // Throws a Failure (status 2) naming the first word left over once a command has taken its
    // options, flags and take word: an unknown option or a stray word is a mistake, never ignored.
    static void noMoreArguments(const Arguments& arguments);

    // Takes the first occurrence of a flag out of the arguments; whether there was one.
    static bool flag(const std::string& name, Arguments& arguments);

    // Takes the take word (the first remaining word; nothing may follow it) and resolves it in
    // the library: the whole take, or only its summary (Project::loadSummary) for a command that
    // shows no more.
    enum class Detail { whole, summary };
    static Project::Ptr takeWord(const std::string& command, Arguments& arguments,
                                 Detail detail = Detail::whole);

    // Resolves "latest", a folder path or a take's name among the library's takes (newest first),
    // as a summary.
    static Project::Ptr take(const std::string& word, const std::vector<Project::Ptr>& takes);
    // The take with its tracks read; a Failure naming the take when they can't be.
    static Project::Ptr wholeTake(const Project::Ptr& take);

    // "1 entry <of what> couldn't be read and is left out." and the plural.
    static std::string unreadableNote(int count, const std::string& ofWhat);

    // Why the library can't be listed (it does not exist, or is no folder); nothing when it is a
    // folder.
    static std::optional<std::string> libraryProblem();

    // What a recording cut short waits for, named by its folder.
    static std::string interruptedNote(const std::filesystem::path& folder);

    // The nine-entry summary of a take that `list --json` and `info --json` print.
    static nlohmann::json summary(const Project& take);

    // Prints a value as pretty-printed JSON with sorted keys; a value that can't be written as
    // JSON fails the command (status 1) rather than printing something else.
    static void printJson(const nlohmann::json& value);

    // Installs the `velmo` script that runs this executable; returns the sentence for the user.
    static std::string install();
    // The same with the executable, the home folder and the shared folder given (for tests).
    static std::string install(const std::filesystem::path& executable,
                               const std::filesystem::path& home,
                               const std::filesystem::path& sharedBin);

    // Commands: each takes the arguments after its command word.
    static void help(Arguments& arguments);
    static void version(Arguments& arguments);
    static void list(Arguments& arguments);
    static void info(Arguments& arguments);
    static void exportCommand(Arguments& arguments);
    static void automate(Arguments& arguments);
    static void looks(Arguments& arguments);
    static void music(Arguments& arguments);
    static void subtitles(Arguments& arguments);
    static void captions(Arguments& arguments);
    static void cleanVoice(Arguments& arguments);

    // An output path as the user typed it: "~" and "~/…" stand for the home folder; a relative
    // path counts from the current folder; an empty text stays empty.
    static std::filesystem::path expandedPath(const std::string& text);
    static void record(Arguments& arguments);

private:
    static void perform(Arguments& arguments);
};

} // namespace velmo
