/*
 * Feeds whole argument vectors, program name included, to Entry::choose and compares every part of
 * the mode it returns with a table row. A row also states the parts that must stay empty, so a
 * mode that carries leftovers of another kind fails too.
 */
#include "app/entry.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Kind = Entry::ModeKind;

TEST(Entry, ChoosesMode) {
    struct Case {
        std::vector<std::string> args;
        Kind kind;
        std::vector<std::string> cli;
        std::string input, output, aspect;
    };
    // The first argument decides for --cli and --open-url: "x --cli list" opens the window, and
    // --cli passes on whatever follows, even --render-test. --render-test itself is also found
    // further along, as after "junk". It needs two paths, takes 16:9 when no aspect follows, and
    // rejects 3:2 and 4:5.
    const std::vector<Case> cases = {
        {{"velmo"}, Kind::windowApp, {}, "", "", ""},
        {{"velmo", "--cli"}, Kind::commandLine, {}, "", "", ""},
        {{"velmo", "--cli", "info", "latest"}, Kind::commandLine, {"info", "latest"}, "", "", ""},
        {{"velmo", "x", "--cli", "list"}, Kind::windowApp, {}, "", "", ""},
        {{"velmo", "--open-url", "--render-test", "a", "b"}, Kind::windowApp, {}, "", "", ""},
        {{"velmo", "--render-test", "a.mov", "b.mp4"},
         Kind::renderTest,
         {},
         "a.mov",
         "b.mp4",
         "16:9"},
        {{"velmo", "--render-test", "a", "b", "4:3"}, Kind::renderTest, {}, "a", "b", "4:3"},
        {{"velmo", "--render-test", "a", "b", "3:2"}, Kind::usageError, {}, "", "", ""},
        {{"velmo", "--render-test", "a", "b", "3:4"}, Kind::renderTest, {}, "a", "b", "3:4"},
        {{"velmo", "--render-test", "a", "b", "4:5"}, Kind::usageError, {}, "", "", ""},
        {{"velmo", "--render-test", "a"}, Kind::usageError, {}, "", "", ""},
        {{"velmo", "--render-test"}, Kind::usageError, {}, "", "", ""},
        {{"velmo", "--render-test", "a", "b", "--render-test", "c", "d"},
         Kind::usageError,
         {},
         "",
         "",
         ""},
        {{"velmo", "--cli", "--render-test", "a", "b"},
         Kind::commandLine,
         {"--render-test", "a", "b"},
         "",
         "",
         ""},
        {{"velmo", "junk", "--render-test", "a", "b", "9:16", "more"},
         Kind::renderTest,
         {},
         "a",
         "b",
         "9:16"},
    };
    for (const auto& c : cases) {
        auto mode = Entry::choose(c.args);
        // The label is the first argument after the program name, so the rows that start with
        // --render-test share one.
        std::string label = c.args.size() > 1 ? c.args[1] : "(none)";
        EXPECT_EQ(mode.kind, c.kind) << label;
        EXPECT_EQ(mode.cliArguments, c.cli) << label;
        EXPECT_EQ(mode.input, c.input) << label;
        EXPECT_EQ(mode.output, c.output) << label;
        EXPECT_EQ(mode.aspect, c.aspect) << label;
        // The usage text must be there exactly when the kind is usageError.
        EXPECT_EQ(mode.usage.empty(), c.kind != Kind::usageError) << label;
    }
}

} // namespace
} // namespace velmo
