/*
 * Checks the command line both as a program and as a set of functions. The `CliRun` tests start
 * the real executable through `runCli` and compare its exit status, standard output and standard
 * error, with environment variables pointing library, settings, saved looks and home into a
 * temporary folder. Answers go to standard output, and remarks and errors go to standard error
 * with “velmo: ” in front. Status 0 means the command did its work, 1 that a take or the library
 * could not be used, and 2 that the command was typed wrongly. The `CliArguments` and `CliInstall`
 * tests call `CLI` directly in the test process.
 */
#include "app/cli.h"
#include "app/cli_run.h"
#include "model/json.h"
#include "model/looks.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using test::CliResult;

using test::writeText;

// Each `run` is a new process, so nothing carries over between commands except what is on disk.
// The captured output goes to the same two files in `dir` every time, so runs within a test must
// follow one another.
class CliRun : public ::testing::Test {
protected:
    // Has to come first, because `library` and `home` are initialised from it. Neither of those
    // folders exists until a test creates it, which the empty-library test relies on.
    test::TempDir dir;
    fs::path library = dir / "lib";
    fs::path home = dir / "home";

    // These entries replace variables of the same name in the test's own environment, so the
    // developer's library and settings stay out of the results. Language and time zone are fixed
    // to make the output the same on every machine.
    CliResult run(const std::vector<std::string>& args) {
        return test::runCli(args,
                            {"VELMO_LIBRARY=" + library.string(),
                             "VELMO_CONFIG_DIR=" + (dir / "config").string(),
                             "XDG_DATA_HOME=" + (dir / "data").string(), "HOME=" + home.string(),
                             "LANG=C", "TZ=UTC"},
                            dir.path());
    }
    // Takes are listed by folder creation time; a short pause keeps their order certain.
    fs::path take(const test::TakeSpec& spec) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        return test::makeTake(library, spec);
    }
};

TEST_F(CliRun, FrameOnAnEmptyLibrary) {
    // The command ends the help text with one more newline than `helpText()` returns.
    const std::string help = std::string(CLI::helpText()) + "\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // The same sentence turns up in three roles: as the answer of `list`, as a remark beside the
    // empty array of `list --json`, and as the error of `info`.
    const std::string noLibrary =
        "Your library is empty: its folder “" + library.string() + "” doesn't exist yet.";
    // The first argument is taken as the command whatever it looks like, so `--json` in front of
    // `list` is an unknown command. With `--json` the remark moves to standard error, which leaves
    // standard output as valid JSON. A missing library is no failure for `list` (0) but is one for
    // `info latest` (1), which needs a take.
    const Case cases[] = {
        {{}, 0, help, ""},
        {{"help", "extra"}, 2, "", "velmo: Unexpected “extra”. Try `velmo help`.\n"},
        {{"--help"}, 0, help, ""},
        {{"-h"}, 0, help, ""},
        {{"version"}, 0, "0.1.0\n", ""},
        {{"--version"}, 0, "0.1.0\n", ""},
        {{"frobnicate"}, 2, "", "velmo: Unknown command “frobnicate”. Try `velmo help`.\n"},
        {{"--json", "list"}, 2, "", "velmo: Unknown command “--json”. Try `velmo help`.\n"},
        {{"list"}, 0, noLibrary + "\n", ""},
        {{"list", "--json"}, 0, "[]\n", "velmo: " + noLibrary + "\n"},
        {{"info"}, 2, "", "velmo: Say which take, for example `velmo info latest`.\n"},
        {{"info", "--json"}, 2, "", "velmo: Say which take, for example `velmo info latest`.\n"},
        {{"info", "latest"}, 1, "", "velmo: " + noLibrary + "\n"},
        {{"info", "Demo"}, 1, "", "velmo: " + noLibrary + "\n"},
        {{"looks"}, 0, "Studio\nSoft Light\nLaunch\nWeb Demo\nBold\nCinema\n", ""},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
    // None of the commands above may create the library folder as a side effect.
    EXPECT_FALSE(fs::exists(library));
}

// The media, speech and text libraries (about 200 shared objects) load on first use, not at start.
TEST_F(CliRun, StartsWithoutTheMediaSpeechAndTextLibraries) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the libraries load on first use only on x86-64";
#endif
    take({.folder = "Velmo 2026-12-01 at 10.00.00", .duration = 5});
    for (const std::string command : {"version", "list"}) {
        // Each command gets its own prefix, so that one command's loader log is not read as the
        // other's.
        const fs::path log = dir / ("loader-" + command);
        const auto r = test::runCli({command},
                                    {"VELMO_LIBRARY=" + library.string(),
                                     "VELMO_CONFIG_DIR=" + (dir / "config").string(),
                                     "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + log.string()},
                                    dir.path());
        ASSERT_EQ(r.status, 0) << command << r.err;
        std::string loaded;
        // The dynamic loader appends the process id to the name it is given, so the logs are found
        // by prefix and joined.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with(log.filename().string()))
                loaded += test::readText(entry.path());
        // Proves that a log was written and read. With an empty log the checks below would pass
        // without testing anything.
        ASSERT_NE(loaded.find("libQt6Core"), std::string::npos) << command;
        for (const char* name :
             {"libavcodec", "libavformat", "libavfilter", "libavdevice", "libtesseract",
              "libpocketsphinx", "libpulse", "libcanberra", "libpipewire"})
            EXPECT_EQ(loaded.find(name), std::string::npos) << command << " loads " << name;
    }
}

// The newest take comes first. Durations drop the fraction: 125.9 s is 2 minutes and 5 seconds,
// shown as 2:05, and 75.4 s is shown as 1:15. The spaces around the title “ Demo ” are trimmed.
TEST_F(CliRun, ListAndInfo) {
    take({.folder = "Velmo 2026-12-01 at 10.00.00", .duration = 75.4});
    auto demo = take({.folder = "Velmo 2026-12-02 at 10.00.00",
                      .title = " Demo ",
                      .duration = 125.9,
                      .pixelSize = {2880, 1800},
                      .hasCamera = true,
                      .zooms = 3,
                      .captions = 14});
    auto r = run({"list"});
    EXPECT_EQ(r.status, 0);
    const std::string older = r.out.substr(r.out.find('\n') + 1);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "2:05\tDemo\tVelmo 2026-12-02 at 10.00.00");
    EXPECT_EQ(older.substr(0, 5), "1:15\t");
    // The last 30 characters are a tab, the 28 characters of the folder name and a newline. The
    // title column of this untitled take is left unchecked.
    EXPECT_EQ(older.substr(older.size() - 30), "\tVelmo 2026-12-01 at 10.00.00\n");

    const std::string infoText =
        "Demo\n  " + demo.string() +
        "\n  2:05, 2880×1800\n  3 zooms, 0 cuts, 14 caption lines, camera\n";
    // Four ways to name the same take: as the newest, by title, by title in another case, and by
    // full path.
    for (const auto& args :
         {std::vector<std::string>{"info", "latest"}, std::vector<std::string>{"info", "Demo"},
          std::vector<std::string>{"info", "demo"},
          std::vector<std::string>{"info", demo.string()}}) {
        r = run(args);
        EXPECT_EQ(r.status, 0) << args[1] << r.err;
        EXPECT_EQ(r.out, infoText) << args[1];
    }

    // The flag may stand before or after the take's name with the same result.
    auto before = run({"info", "--json", "latest"});
    auto after = run({"info", "latest", "--json"});
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(before.out, after.out);
    const auto summary = nlohmann::json::parse(before.out);
    EXPECT_EQ(summary, (nlohmann::json{{"name", "Demo"},
                                       {"folder", demo.string()},
                                       {"duration", 125.9},
                                       {"width", 2880.0},
                                       {"height", 1800.0},
                                       {"camera", true},
                                       {"captions", 14},
                                       {"zooms", 3},
                                       {"cuts", 0}}));
    EXPECT_EQ(before.out, summary.dump(2) + "\n"); // pretty, keys sorted
    // The JSON library treats 2880 and 2880.0 as equal, so the comparison above can't tell an
    // integer from a float. This line pins the type.
    EXPECT_TRUE(summary["width"].is_number_float());

    auto all = nlohmann::json::parse(run({"list", "--json"}).out);
    ASSERT_EQ(all.size(), 2u);
    // An entry of the list has the same fields and values as the summary that `info` prints for
    // that take.
    EXPECT_EQ(all[0], summary);

    // One `--json` is consumed as the flag. The second is left over and reported as an unknown
    // option.
    r = run({"info", "--json", "--json", "latest"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velmo: Unknown option “--json”. Try `velmo help`.\n");
}

// The takes are chosen so that words overlap: “Weekly” is a whole folder name and also part of two
// titles, and “review” is part of two titles.
TEST_F(CliRun, ResolvingTakeWords) {
    take({.folder = "Weekly", .title = "Meeting"});
    take({.folder = "f2", .title = "Weekly sync"});
    take({.folder = "f3", .title = "Weekly review"});
    take({.folder = "f4", .title = "Monthly review"});
    take({.folder = "latest-copy", .title = "latest"});
    // Gives the first line of whichever stream holds the answer: the title on success, the error
    // sentence otherwise.
    auto nameOf = [&](const std::string& word) {
        auto r = run({"info", word});
        const std::string& text = r.status == 0 ? r.out : r.err;
        return text.substr(0, text.find('\n'));
    };
    // An exact folder name wins over names that only contain it.
    EXPECT_EQ(nameOf("Weekly"), "Meeting");
    // Part of a title is enough when just one take matches, and case is ignored.
    EXPECT_EQ(nameOf("SYNC"), "Weekly sync");
    EXPECT_EQ(nameOf("review"), "velmo: “review” matches 2 takes. Be more specific.");
    // Matches the folder “Weekly” and the titles “Weekly sync” and “Weekly review”. Folder names
    // and titles are searched together, and a take counts once.
    EXPECT_EQ(nameOf("eekl"), "velmo: “eekl” matches 3 takes. Be more specific.");
    // The take titled “latest” is also the newest, so the word leads to it under either reading.
    EXPECT_EQ(nameOf("latest"), "latest");
    EXPECT_EQ(nameOf("latest-copy"), "latest");

    // Folder paths, with a tilde for the home folder, also outside the library.
    test::makeTake(home / "elsewhere", {.folder = "Outside", .title = "Far away"});
    // The test passes the tilde without a shell, so the program has to expand it itself, using the
    // `HOME` set by `run`.
    EXPECT_EQ(nameOf("~/elsewhere/Outside"), "Far away");
    // A trailing slash names the same folder.
    const fs::path untitled = test::makeTake(dir / "rel", {.folder = "Untitled"});
    const std::string viaSlash = run({"info", untitled.string() + "/"}).out;
    // Skips the title line and compares the second one. The extra 3 characters are the two leading
    // spaces and the newline, so a path printed with its trailing slash would not match.
    EXPECT_EQ(viaSlash.substr(viaSlash.find('\n') + 1, untitled.string().size() + 3),
              "  " + untitled.string() + "\n");
    // The text up to the colon is 13 bytes long, so the escape character is byte 14, where the
    // parser stops. The error gives the position and does not print the byte itself.
    writeText(home / "broken" / "project.json", "{\"recording\":\x1b[2J");
    auto r = run({"info", "~/broken"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmo: The take “broken” in “" + home.string() +
                         "” can't be read: its project.json is damaged (not valid JSON at byte "
                         "14).\n");
}

// Pipes where the library, the settings and the looks keep files: every command ends with a
// sentence instead of waiting for a writer; an interrupted recording is named, not left out.
TEST_F(CliRun, PipesInPlaceOfFilesNeverStallACommandAndInterruptedTakesAreNamed) {
    take({.folder = "Good", .title = "Good"});
    fs::create_directories(library / "Piped");
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "data" / "Velmo");
    // Opening a pipe for reading normally blocks until someone opens it for writing, so each of
    // these would hang a command that opened it like a regular file.
    for (const fs::path& file :
         {library / "Piped" / "project.json", dir / "config" / "settings.json",
          dir / "data" / "Velmo" / "looks.json"})
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
    // A folder with a movie but no `project.json` is what counts as an interrupted recording here.
    writeText(library / "Cut short" / "screen.mov", "movie");

    auto r = run({"list"});
    EXPECT_EQ(r.status, 0);
    // Cuts off the duration in front of the first tab, which this test does not set.
    EXPECT_EQ(r.out.substr(r.out.find('\t')), "\tGood\tGood\n");
    EXPECT_EQ(r.err, "velmo: The take “Piped” can't be read: its project.json is damaged (not a "
                     "regular file).\n"
                     "velmo: The recording “Cut short” was interrupted. Open Brisora Recorder "
                     "to recover it.\n");
    r = run({"info", "Piped"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("“Piped”"), std::string::npos) << r.err;
    // The sentence names the recording by its folder name, whether it was asked for by name, by
    // path or by path with a trailing slash.
    for (const std::string& word : {std::string("Cut short"), (library / "Cut short").string(),
                                    (library / "Cut short").string() + "/"}) {
        SCOPED_TRACE(word);
        r = run({"info", word});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "velmo: The recording “Cut short” was interrupted. Open Brisora Recorder "
                         "to recover it.\n");
    }
    r = run({"looks"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_fifo(dir / "config" / "settings.json")) << "read, never replaced";
}

// Whatever stands in an interrupted recording's folder as its lock, checkpoint or movies (a pipe,
// a link to one, a folder), listing, looking up and recovering it return with a sentence.
TEST_F(CliRun, OddEntriesInAnInterruptedRecordingNeverStallACommand) {
    // A healthy take stays in the library throughout, to show that the odd folder beside it does
    // not disturb the listing.
    take({.folder = "Good", .title = "Good"});
    ASSERT_EQ(::mkfifo((dir / "elsewhere.pipe").c_str(), 0600), 0);
    const std::pair<std::string, std::function<void(const fs::path&)>> kinds[] = {
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to a pipe",
         [&](const fs::path& p) { fs::create_symlink(dir / "elsewhere.pipe", p); }},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
    };
    // Four file names times three kinds give twelve folders, each rebuilt from nothing so that no
    // entry is left from the round before.
    for (const std::string entry : {".recording.lock", "progress.json", "screen.mov", "camera.mov"})
        for (const auto& [kind, make] : kinds) {
            SCOPED_TRACE(entry + " as " + kind);
            const fs::path folder = library / "Cut short";
            fs::remove_all(folder);
            writeText(folder / "screen.mov", "movie");
            // The line above has just written a real `screen.mov`, and the odd entry can't be
            // created while that name is taken. For the other three names the real movie stays.
            if (entry == "screen.mov") fs::remove(folder / entry);
            make(folder / entry);
            auto r = run({"list"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out.substr(r.out.find('\t')), "\tGood\tGood\n");
            EXPECT_EQ(r.err, "velmo: The recording “Cut short” was interrupted. Open Brisora "
                             "Recorder to recover it.\n");
            EXPECT_EQ(run({"list", "--json"}).status, 0);
            r = run({"info", "Cut short"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "velmo: The recording “Cut short” was interrupted. Open Brisora "
                             "Recorder to recover it.\n");
        }
}

// An unreadable take costs `list` only a remark (status 0), while asking `info` for that very take
// fails with status 1. The `info` sentence also says which folder the take is in.
TEST_F(CliRun, DamagedTakesAndLibrariesAreSaidSo) {
    take({.folder = "Good", .title = "Good"});
    writeText(library / "Damaged" / "project.json", "{\"recording\": 7}");
    // By its folder name the take is found, and said to be unreadable.
    auto r = run({"info", "Damaged"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmo: The take “Damaged” in “" + library.string() +
                         "” can't be read: its project.json is damaged (\"recording\": expected "
                         "an object).\n");
    r = run({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(r.out.find('\t')), "\tGood\tGood\n");
    EXPECT_EQ(r.err, "velmo: The take “Damaged” can't be read: its project.json is damaged "
                     "(\"recording\": expected an object).\n");
    // A document larger than the library reads is listed with that reason, and info says it too.
    writeText(library / "Huge" / "project.json", "{");
    // Grows the file to one byte over the limit by setting its length, so the test does not have
    // to write out a gigabyte.
    fs::resize_file(library / "Huge" / "project.json", Project::maxDocumentBytes + 1);
    r = run({"list"});
    EXPECT_EQ(r.status, 0);
    // Searched for and not compared whole, because “Damaged” is still in the library and gets its
    // own line.
    EXPECT_NE(r.err.find("velmo: The take “Huge” can't be read: its project.json is larger than "
                         "the 1024 MB Brisora Recorder reads.\n"),
              std::string::npos)
        << r.err;
    r = run({"info", "Huge"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmo: The take “Huge” in “" + library.string() +
                         "” can't be read: its project.json is larger than the 1024 MB Brisora "
                         "Recorder reads.\n");
    fs::remove_all(library / "Huge");

    // A file in the library's place is an error for `list` too, unlike a library that does not
    // exist yet, which lists as empty with status 0.
    fs::remove_all(library);
    writeText(library, "not a folder");
    for (const auto& args : {std::vector<std::string>{"list"}, {"info", "latest"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "velmo: Your library “" + library.string() + "” is not a folder.\n");
    }
}

TEST_F(CliRun, UsageMistakesFailWithStatusTwo) {
    take({.folder = "Demo", .title = "Demo"});
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Every case has at least two arguments, as the loop uses the second one as its label.
    // `--output` is not taken as a longer form of `--out`, and of two `--out` options the first is
    // consumed and the second reported as unknown.
    const Case cases[] = {
        {{"list", "--jsn"}, "velmo: Unknown option “--jsn”. Try `velmo help`.\n"},
        {{"list", "extra"}, "velmo: Unexpected “extra”. Try `velmo help`.\n"},
        {{"info", "Demo", "extra"}, "velmo: Unexpected “extra”. Try `velmo help`.\n"},
        {{"info", "--jsn", "Demo"}, "velmo: Unknown option “--jsn”. Try `velmo help`.\n"},
        {{"export", "Demo", "--output", "x.mp4"},
         "velmo: Unknown option “--output”. Try `velmo help`.\n"},
        {{"export", "--out", "a.mp4", "--out", "b.mp4", "Demo"},
         "velmo: Unknown option “--out”. Try `velmo help`.\n"},
        {{"looks", "Studio"}, "velmo: Unexpected “Studio”. Try `velmo help`.\n"},
        {{"version", "--json"}, "velmo: Unknown option “--json”. Try `velmo help`.\n"},
        {{"export", "--out"}, "velmo: --out needs a value.\n"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    // The rejected `export` commands must not get as far as creating the default output folder.
    EXPECT_FALSE(fs::exists(home / "Videos"));

    // The help names exactly the commands this build runs.
    const std::string help = CLI::helpText();
    const std::string marker = "\n  velmo ";
    int listed = 0;
    // Each help line that starts with two spaces and “velmo ” names a command. The word after the
    // marker, up to the next space or newline, is run as that command.
    for (auto at = help.find(marker); at != std::string::npos; at = help.find(marker, at + 1)) {
        const auto start = at + marker.size();
        const std::string word = help.substr(start, help.find_first_of(" \n", start) - start);
        // The made-up option is there to make the command stop at its arguments. Any complaint is
        // fine except that the command itself is unknown.
        const auto r = run({word, "--no-such-option"});
        EXPECT_EQ(r.err.find("Unknown command"), std::string::npos) << word;
        ++listed;
    }
    // If the layout of the help changed and the marker matched nothing, the loop would check
    // nothing. This minimum makes that a failure.
    EXPECT_GE(listed, 5);
}

TEST_F(CliRun, TextFromTakesNeverSteersTheTerminal) {
    // Escapes, controls, and marks that turn the text around (U+202E, U+2067).
    const std::string evil =
        "\x1b]0;owned\x07Red\x1b[31m\ttab\nrow\r\x7f\xc2\x9b\u202Egpj.mp4\u2067x\u2069";
    take({.folder = "Folder\x1b[2J\tname", .title = evil});
    Looks(dir / "data" / "Velmo").save({Look{.name = "Look\x1b[1m\n"}});
    // Accepts newline and tab, since the output uses them as separators, and rejects the other
    // control bytes and DEL. Bytes from 0x80 up belong to longer UTF-8 characters, so the unwanted
    // ones among those are searched for as whole sequences.
    auto clean = [](const std::string& out) {
        for (const char c : out) {
            const auto b = static_cast<unsigned char>(c);
            if ((b < 0x20 && c != '\n' && c != '\t') || b == 0x7f) return false;
        }
        for (const std::string mark : {"\xc2\x9b", "\u202E", "\u2067", "\u2069"})
            if (out.find(mark) != std::string::npos) return false;
        return true;
    };
    const std::string shown = "\xEF\xBF\xBD"; // U+FFFD
    auto r = run({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(clean(r.out)) << r.out;
    // One take must give one line with two tabs. The title holds a newline and a tab of its own,
    // which would add to these counts if they came through.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\t'), 2);
    // Each control character becomes one replacement character, and the printable rest stays: the
    // escape turns into U+FFFD with “[2J” still after it, and the tab in the name is replaced as
    // well.
    EXPECT_NE(r.out.find("\tFolder" + shown + "[2J" + shown + "name\n"), std::string::npos);
    for (const auto& args : {std::vector<std::string>{"info", "latest"},
                             {"list", "--json"},
                             {"info", "--json", "latest"},
                             {"looks"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_TRUE(clean(r.out)) << args[0] << r.out;
    }
    // The word typed by the user is repeated in the error, so it has to be cleaned like text from
    // a take.
    r = run({"info", "No\x1b[2Jsuch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(clean(r.err)) << r.err;
}

// The byte 0xFF can't occur in valid UTF-8, and the JSON library by default throws when asked to
// write such a string. Here the byte comes out as U+FFFD, and the other take is listed as usual.
TEST_F(CliRun, OneOddFolderNameNeverBreaksTheListing) {
    take({.folder = "Good", .title = "Good"});
    take({.folder = "Bad \xff name"});
    auto r = run({"list", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto all = nlohmann::json::parse(r.out);
    ASSERT_EQ(all.size(), 2u);
    // The oddly named take was made last, so it is first in the list.
    EXPECT_EQ(all[0]["folder"], (library / "Bad \xEF\xBF\xBD name").string());
    EXPECT_EQ(all[1]["name"], "Good");
    EXPECT_EQ(run({"list"}).status, 0);
    EXPECT_EQ(run({"info", "Good", "--json"}).status, 0);
}

// One of 2 zooms and one of 3 cuts are spoilt, which leaves 1 zoom and 2 cuts and a count of 2
// unreadable entries. The healthy entries are still shown.
TEST_F(CliRun, OneBadEntryCostsOnlyItself) {
    const fs::path folder = take({.folder = "Demo", .title = "Demo", .zooms = 2, .cuts = 3});
    auto document = nlohmann::json::parse(test::readText(folder / "project.json"));
    document["edit"]["cuts"][1]["end"] = nullptr; // what NaN becomes in other programs' JSON
    document["edit"]["zooms"][0] = "nonsense";
    writeText(folder / "project.json", document.dump());
    auto r = run({"info", "Demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  1 zooms, 2 cuts"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  2 unreadable entries\n"), std::string::npos) << r.out;
    // Showing a take must not write it back, or the entries that couldn't be read would be lost
    // from the file.
    EXPECT_EQ(test::readText(folder / "project.json"), document.dump()); // untouched
    r = run({"info", "--json", "Demo"});
    // The text form puts the count among its own lines. With `--json` it goes to standard error,
    // so the output can still be parsed.
    EXPECT_EQ(nlohmann::json::parse(r.out)["cuts"], 2);
    EXPECT_EQ(r.err, "velmo: 2 entries of this take couldn't be read and are left out.\n");

    Looks store(dir / "data" / "Velmo");
    store.save({Look{.name = "First"}, Look{.name = "Second"}});
    auto looks = nlohmann::json::parse(test::readText(store.storeURL()));
    // A saved look without its id can't be read, so “First” drops out while “Second” stays.
    looks[0].erase("id");
    writeText(store.storeURL(), looks.dump());
    r = run({"looks"});
    EXPECT_EQ(r.status, 0);
    // “Cinema” is the last starter and its line is 7 characters long with the newline, so what
    // follows is the saved looks alone.
    EXPECT_EQ(r.out.substr(r.out.rfind("Cinema\n") + 7), "Second\n");
    EXPECT_EQ(r.err, "velmo: 1 entry of your saved looks couldn't be read and is left out.\n");
}

TEST_F(CliRun, LooksListsStartersThenSavedLooks) {
    const std::string starters = "Studio\nSoft Light\nLaunch\nWeb Demo\nBold\nCinema\n";
    Looks store(dir / "data" / "Velmo");
    // A saved look may share a starter's name. The list does not merge them, so “Studio” appears
    // twice.
    store.save({Look{.name = "Mine"}, Look{.name = "Studio"}});
    auto r = run({"looks"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, starters + "Mine\nStudio\n");
    // When the file as a whole is not valid JSON it is counted as one unreadable entry, and the
    // starters are still listed with status 0.
    writeText(store.storeURL(), "[{]");
    r = run({"looks"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, starters);
    EXPECT_EQ(r.err, "velmo: 1 entry of your saved looks couldn't be read and is left out.\n");
}

// `option` and `flag` remove what they consume from the list, so the order of the calls matters
// and whatever remains can be reported as unexpected. `--preset` takes the word after it even
// though that looks like an option, leaving `latest --out x --json --json`. Then `--out` takes
// “x”, and the flag removes one of the two `--json`.
TEST(CliArguments, OptionsAndFlags) {
    CLI::Arguments args{"--preset", "--out", "latest", "--out", "x", "--json", "--json"};
    EXPECT_EQ(CLI::option("--preset", args), "--out");
    // An option that isn't given yields no value and leaves the list as it was.
    EXPECT_EQ(CLI::option("--look", args), std::nullopt);
    EXPECT_EQ(CLI::option("--out", args), "x");
    EXPECT_TRUE(CLI::flag("--json", args));
    EXPECT_EQ(args, (CLI::Arguments{"latest", "--json"}));
    EXPECT_FALSE(CLI::flag("--vtt", args));

    // An option at the very end has no word to take, which is a usage mistake with code 2.
    CLI::Arguments last{"latest", "--out"};
    try {
        CLI::option("--out", last);
        // Reached only if nothing was thrown, which would otherwise let the test pass.
        FAIL();
    } catch (const CLI::Failure& f) {
        EXPECT_EQ(f.message, "--out needs a value.");
        EXPECT_EQ(f.code, 2);
    }
}

// Installs into an empty home and then runs the script through a real shell, to check the quoting
// by its effect and not by its text.
TEST(CliInstall, WritesAnExecutableScript) {
    test::TempDir dir;
    // A path the shell must not expand.
    const fs::path exe = dir / "odd $HOME `x` \"q\"" / "velmo";
    fs::create_directories(exe.parent_path());
    // `echo` stands in for the program, so the output shows which arguments the script passed on.
    fs::create_symlink("/bin/echo", exe);

    // The last argument is the shared folder. It doesn't exist, so the script goes to `.local/bin`
    // under the home folder, and the sentence adds the hint about PATH.
    std::string sentence = CLI::install(exe, dir / "home", dir / "no-such-bin");
    const fs::path script = dir / "home" / ".local" / "bin" / "velmo";
    EXPECT_EQ(sentence, "Installed at " + script.string() + ". Add " +
                            script.parent_path().string() + " to your PATH to use it as `velmo`.");
    struct stat st {};
    ASSERT_EQ(::stat(script.c_str(), &st), 0);
    // The mask keeps the permission bits and the setuid, setgid and sticky bits, so this also
    // shows that none of those three is set.
    EXPECT_EQ(st.st_mode & 07777, 0755);
    EXPECT_EQ(readFile(script).rfind("#!/bin/sh\nexec \"", 0), 0u);

    const std::string cmd =
        "'" + script.string() + "' a 'b c' > '" + (dir / "o.txt").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // `--cli` comes first and the caller's arguments follow, which proves that the path with
    // `$HOME`, backticks and quotes reached the shell unexpanded.
    EXPECT_EQ(readFile(dir / "o.txt"), "--cli a b c\n");

    // Once the shared folder exists it is used, and the sentence leaves out the PATH hint.
    fs::create_directories(dir / "shared");
    EXPECT_EQ(CLI::install(exe, dir / "home", dir / "shared"),
              "Installed. Try `velmo help` in a terminal.");
    EXPECT_TRUE(fs::exists(dir / "shared" / "velmo"));
}

// Installing (as root, too) replaces only a tool this installer wrote; anything else under the
// name stays as it is and the sentence says what it is.
TEST(CliInstall, ReplacesOnlyItsOwnScript) {
    test::TempDir dir;
    // `victim` lies outside the folder being installed to. It is the target of the planted link
    // and would be overwritten if the installer wrote through that link.
    const fs::path shared = dir / "bin", file = shared / "velmo", victim = dir / "victim";
    test::writeText(victim, "keep me");
    // The script an earlier install would have left, with another program path in it.
    const std::string ours = "#!/bin/sh\nexec \"/old/velmo\" --cli \"$@\"\n";
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string said; // after "“<file>” is "; empty: installed
    };
    // The last case begins with the installer's exact text and adds one line. It must be refused,
    // so recognising the tool takes the whole file and not just its beginning.
    const Case cases[] = {
        {"nothing", [] {}, ""},
        {"our older script", [&] { test::writeText(file, ours); }, ""},
        {"a link", [&] { fs::create_symlink(victim, file); },
         "a link to “" + victim.string() + "”"},
        {"a folder", [&] { fs::create_directory(file); }, "a folder"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a special file"},
        {"another program", [&] { test::writeText(file, "#!/bin/sh\necho mine\n"); },
         "another program"},
        {"our script with more", [&] { test::writeText(file, ours + "rm -rf ~\n"); },
         "another program"},
    };
    // What is under the name, without opening a pipe.
    const auto entry = [&] {
        // `symlink_status` looks at the link itself and not at its target. The result joins the
        // file type with the link's target or the file's text, so replacing or changing the entry
        // shows up as a difference.
        const auto status = fs::symlink_status(file);
        std::string what = std::to_string(int(status.type()));
        if (fs::is_symlink(status)) what += fs::read_symlink(file).string();
        if (fs::is_regular_file(status)) what += test::readText(file);
        return what;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case planted, since several of the cases can't be created over
        // an existing entry.
        fs::remove_all(shared);
        fs::create_directories(shared);
        c.plant();
        const auto before = entry();
        // Both outcomes are checked. If the install succeeds where a refusal was expected, the
        // `said` check fails, and if it throws where success was expected, the message can't match
        // the sentence built from an empty `said`.
        try {
            EXPECT_EQ(CLI::install("/opt/velmo", dir / "home", shared),
                      "Installed. Try `velmo help` in a terminal.");
            EXPECT_TRUE(c.said.empty());
            EXPECT_EQ(readFile(file), "#!/bin/sh\nexec \"/opt/velmo\" --cli \"$@\"\n");
        } catch (const VelmoError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "“" + file.string() + "” is " + c.said +
                          ", not Brisora Recorder's command-line tool, so it was left as it is.");
            EXPECT_EQ(entry(), before);
        }
        EXPECT_EQ(test::readText(victim), "keep me");
        // A refusal in the shared folder must not lead to the fallback under the home folder,
        // which is meant for a missing shared folder.
        EXPECT_FALSE(fs::exists(dir / "home")) << "nothing goes elsewhere instead";
    }
}

} // namespace
} // namespace velmo
