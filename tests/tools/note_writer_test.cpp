// Drafting through a stand-in language model: the input checks come before the availability
// check, each availability has its sentence, and the model sees exactly the prompt it should.

#include "model/velmo_error.h"
#include "support/scripted_language_model.h"
#include "tools/note_writer.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>

namespace velmo {
namespace {

// Gives the message of the VelmoError that the run throws, or "no failure" when it returns, so a
// table of cases can compare plain strings. Exceptions of other types pass through and fail the
// test. The message is copied into the returned string before the exception object goes away.
std::string failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const VelmoError& e) {
        return e.what();
    }
    return "no failure";
}

class NoteWriterTest : public ::testing::Test {
protected:
    // Shared with the writer, so a state or answer set here is what the writer meets. It must stay
    // declared above the writer: members are initialised in order of declaration, and the writer's
    // initialiser reads this pointer.
    std::shared_ptr<test::ScriptedLanguageModel> model =
        std::make_shared<test::ScriptedLanguageModel>();
    NoteWriter writer{model};
};

TEST_F(NoteWriterTest, EveryAvailabilityHasItsSentence) {
    using A = LanguageModel::Availability;
    // No state has been set yet, so this also shows that the scripted model starts out available.
    // An empty optional means that nothing stands in the way of drafting.
    EXPECT_EQ(writer.unavailableReason(), std::nullopt);
    std::set<std::string> sentences;
    for (A a : {A::absent, A::deviceNotEligible, A::notEnabled, A::notReady, A::otherReason}) {
        model->setState(a);
        auto reason = writer.unavailableReason();
        ASSERT_TRUE(reason);
        EXPECT_TRUE(reason->ends_with(" Manual editing remains available.")) << *reason;
        sentences.insert(*reason);
    }
    // The set drops duplicates, so five entries prove that no two states share a sentence.
    EXPECT_EQ(sentences.size(), 5u);
    model->setState(A::absent);
    EXPECT_EQ(writer.unavailableReason(),
              "Drafting needs an on-device language model, which this computer doesn't have. "
              "Manual editing remains available.");
    // Asked afresh each time, never remembered.
    int before = model->asked();
    (void)writer.unavailableReason();
    (void)writer.unavailableReason();
    // Each of the two calls asked the model exactly once.
    EXPECT_EQ(model->asked(), before + 2);
    // The platform's own model on Linux.
    EXPECT_EQ(NoteWriter().unavailableReason(), writer.unavailableReason());
}

TEST_F(NoteWriterTest, MetadataChecksItsTranscriptBeforeTheModel) {
    // With the model absent, input that passes its own checks fails with the availability sentence
    // instead. The expected text of each case therefore tells which check stopped it.
    model->setState(LanguageModel::Availability::absent);
    std::string reason = *writer.unavailableReason();
    std::string exactly(8000, 'a');
    struct Case {
        std::string transcript;
        std::string failure;
    } cases[] = {
        {"", "Transcribe the recording first."},
        {exactly + "a", "Use at most 8,000 characters of transcript."},
        // 8,000 characters of 16,000 code points pass the length check.
        {[] {
             // An "e" and a combining acute accent make one visible character from two code points
             // and three UTF-8 bytes. The string has 24,000 bytes, so a limit counted in bytes or
             // code points would refuse it.
             std::string s;
             for (int i = 0; i < 8000; ++i)
                 s += "e\u0301";
             return s;
         }(),
         reason},
        {exactly, reason},
        {" ", reason},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { writer.metadata(c.transcript); }), c.failure)
            << c.transcript.size();
    EXPECT_TRUE(model->calls().empty());
}

TEST_F(NoteWriterTest, MetadataSendsTheTranscriptAndReturnsTheAnswerUnchanged) {
    // The spaces and the newline at the ends are there to show that nothing is trimmed on the way
    // back. The transcript of one space likewise reaches the prompt as it is.
    model->answer({" Title ", "Summary\n", "0:00 Start"});
    auto drafted = writer.metadata(" ");
    EXPECT_EQ(drafted.title, " Title ");
    EXPECT_EQ(drafted.metadata, (RecordingMetadata{"Summary\n", "0:00 Start"}));
    ASSERT_EQ(model->calls().size(), 1u);
    const auto call = model->calls()[0];
    EXPECT_EQ(call.prompt, " ");
    EXPECT_TRUE(call.instructions.starts_with("Create a factual short title, summary and up to "
                                              "six chapters"));
    ASSERT_EQ(call.fields.size(), 3u);
    EXPECT_EQ(call.fields[0].name, "title");
    EXPECT_EQ(call.fields[1].name, "summary");
    EXPECT_EQ(call.fields[2].name, "chapters");
    EXPECT_EQ(call.fields[0].description, "");
    EXPECT_TRUE(call.fields[2].description.starts_with("Plain text chapters, one per line"));

    // An incomplete answer and the model's own failure both reach the caller.
    model->answer({"Title", "Summary"});
    // Two values answer three fields. Only the type of the error is pinned here, not its wording,
    // since a VelmoError with any other message passes.
    EXPECT_NE(failure([&] { writer.metadata("0:00: Hi"); }), "no failure");
    model->fail("The model is busy.");
    EXPECT_EQ(failure([&] { writer.metadata("0:00: Hi"); }), "The model is busy.");
}

TEST_F(NoteWriterTest, DraftTrimsAndChecksItsTopicBeforeTheModel) {
    model->setState(LanguageModel::Availability::notReady);
    std::string reason = *writer.unavailableReason();
    // The limit applies after trimming: with its six characters of white space the fourth topic is
    // 2,006 long, yet it passes, as exactly 2,000 remain.
    std::string limit(2000, 'x');
    struct Case {
        std::string topic;
        std::string failure;
    } cases[] = {
        {"", "Describe what you want to demonstrate first."},
        {" \n\t \n", "Describe what you want to demonstrate first."},
        {limit + "x", "Keep the recording topic under 2,000 characters."},
        {"  \n" + limit + " \n ", reason},
        {"Exporting a GIF", reason},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { writer.draft(c.topic); }), c.failure) << c.topic.size();
    EXPECT_TRUE(model->calls().empty());

    // The same writer goes on to work once the state changes, with no need to build a new one. The
    // calls were still empty at this point, so the count of one below belongs to this draft.
    model->setState(LanguageModel::Availability::available);
    model->answer({"Hello and welcome."});
    EXPECT_EQ(writer.draft("\n  Exporting a GIF  \n"), "Hello and welcome.");
    ASSERT_EQ(model->calls().size(), 1u);
    EXPECT_EQ(model->calls()[0].prompt, "Exporting a GIF");
    EXPECT_TRUE(model->calls()[0].instructions.starts_with(
        "Write a concise spoken script for a screen recording, under 150 words."));
}

} // namespace
} // namespace velmo
