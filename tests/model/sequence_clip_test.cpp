/*
 * Pins the clips of a sequence: the limits of a trim, the stored list, the lookup of each clip's
 * take folder and the repair of repeated ids. Nearly all clips come from one helper that gives
 * them the same id, which the equality and renumbering tests build on. Tests that touch the disk
 * work in a temporary folder of their own. Reading a list from a take reports damage as no list,
 * while decoding the text directly throws.
 */
#include "model/project.h"
#include "model/sequence_clip.h"
#include "model/whole_file.h"
#include "support/temp_dir.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Does no checking of its own, so a test can build a clip with any trim. The id is the same on
// each call: two clips with equal arguments compare equal, and a test that needs distinct ids must
// assign them.
SequenceClip clip(double start, double end, std::string name = "Demo") {
    SequenceClip c;
    c.id = *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    c.folder = "/library/Take";
    c.name = std::move(name);
    c.start = start;
    c.end = end;
    return c;
}

// A trim needs a start of at least 0, a length of at least 0.1 and an end no later than the
// duration, with a little slack: for 10 seconds, 10.02 passes and 10.03 fails. The slack doesn't
// excuse the length, so 0 to 0.02 of an empty take fails too. NaN compares false with everything,
// so it would slip through a check that only looks for values out of range.
TEST(SequenceClip, TrimCheck) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double start, end, duration;
        bool ok;
    };
    const Case cases[] = {
        {0, 0.1, 10, true},   {0, 0.09999, 10, false}, {-0.001, 5, 10, false},
        {0, 10.02, 10, true}, {0, 10.03, 10, false},   {9.5, 10, 10, true},
        {0, 0.1, 0, false},   {0, 0.02, 0, false},     {nan, 1, 10, false},
        {0, nan, 10, false},  {inf, inf, 10, false},   {0, inf, inf, false},
        {-inf, 1, 10, false}, {3, 2, 10, false},
    };
    for (const Case& c : cases) {
        if (c.ok) {
            EXPECT_NO_THROW(clip(c.start, c.end).validate(c.duration)) << c.start << " " << c.end;
        } else {
            try {
                clip(c.start, c.end, "Intro part").validate(c.duration);
                // Reached only when validate didn't throw.
                ADD_FAILURE() << c.start << " " << c.end << " passed";
            } catch (const VelmoError& e) {
                EXPECT_EQ(e.message(),
                          "Choose a valid trim of at least 0.1 seconds for Intro part.");
            }
        }
    }
    try {
        // An empty name is put in as it is, with no substitute text.
        clip(0, 0.05, "").validate(10);
        ADD_FAILURE();
    } catch (const VelmoError& e) {
        EXPECT_EQ(e.message(), "Choose a valid trim of at least 0.1 seconds for .");
    }
}

TEST(SequenceClip, ListIsStoredCompactlyInKeyOrder) {
    // The umlaut and the quotes make the round trip below cover text that needs care in JSON.
    std::vector<SequenceClip> clips{clip(0, 1.5, "Änne \"quoted\""), clip(2, 3)};
    clips[1].folder = "sources/" + clips[1].id.string();
    const std::string text = SequenceClip::encodeList(clips);
    EXPECT_EQ(SequenceClip::encodeList({clip(0, 1.5)}),
              R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","folder":"\/library\/Take",)"
              R"("name":"Demo","start":0,"end":1.5}])");
    EXPECT_EQ(SequenceClip::decodeList(text), clips);

    // Extra keys are ignored; a missing or mistyped key fails the whole list.
    const std::string good = R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","folder":"/x",)"
                             R"("name":"A","start":0,"end":1,"colour":"red"})";
    // Lower-case hex digits in the id are accepted as well.
    EXPECT_EQ(SequenceClip::decodeList("[" + good + "]").size(), 1u);
    // Each bad entry follows a good one, so a reader that skipped what it couldn't read would
    // return one clip here and fail the test.
    for (const char* bad : {
             R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","folder":"/x","start":0,"end":1})",
             R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","folder":"/x","name":"A",)"
             R"("start":"0","end":1})",
             R"({"id":"not-a-uuid","folder":"/x","name":"A","start":0,"end":1})",
             R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","folder":7,"name":"A",)"
             R"("start":0,"end":1})",
         })
        EXPECT_THROW(SequenceClip::decodeList("[" + good + "," + bad + "]"), DecodeError) << bad;
    EXPECT_THROW(SequenceClip::decodeList(good), DecodeError); // not a list

    // Two clips that differ only in id are not equal.
    SequenceClip a = clip(0, 1), b = clip(0, 1);
    EXPECT_EQ(a, b);
    b.id = Uuid::random();
    EXPECT_NE(a, b);
}

TEST(SequenceClip, ReadListTreatsMissingOrDamagedFilesAsNoSequence) {
    test::TempDir dir;
    // Built in memory, so the folder holds only the files written below.
    const Project take(dir.path(), Recording{}, Edit{});
    EXPECT_FALSE(SequenceClip::readList(take));
    // Valid JSON whose entry isn't a clip: the decoding error must not leave readList.
    writeFileAtomically(dir / "sequence.json", "[{\"id\":1}]");
    EXPECT_FALSE(SequenceClip::readList(take));
    writeFileAtomically(dir / "sequence.json", SequenceClip::encodeList({clip(0, 1)}));
    // Stops the test here when there is no list, as the next line dereferences it.
    ASSERT_TRUE(SequenceClip::readList(take));
    EXPECT_EQ(SequenceClip::readList(take)->front(), clip(0, 1));
    // A link in its place is no list.
    fs::rename(dir / "sequence.json", dir / "elsewhere.json");
    // The link leads to the very list that was just read, so being a link is the only reason left
    // to refuse it.
    fs::create_symlink(dir / "elsewhere.json", dir / "sequence.json");
    EXPECT_FALSE(SequenceClip::readList(take));
}

TEST(SequenceClip, TakeFolderStaysInsideTheLibrary) {
    test::TempDir dir;
    const fs::path library = dir / "Velmo";
    const fs::path sequence = library / "Sequence A";
    fs::create_directories(sequence / "sources");
    fs::create_directories(library / "Take");
    fs::create_directories(dir / "elsewhere");
    // Lies inside the library by name but leads out of it, so comparing path text alone would let
    // it pass.
    fs::create_directory_symlink(dir / "elsewhere", library / "Link");

    // The sequence and library stay fixed; only the stored folder text varies.
    auto resolve = [&](const std::string& folder) {
        SequenceClip c = clip(0, 1);
        c.folder = folder;
        return c.takeFolder(sequence, library);
    };
    // A relative folder is taken from the sequence's own folder, and it needn't exist: X was never
    // created.
    EXPECT_EQ(resolve("sources/X"), sequence / "sources/X");
    EXPECT_EQ(resolve((library / "Take").string()), library / "Take");
    EXPECT_EQ(resolve((library / "Not yet made").string()), library / "Not yet made");
    // A library reached through a link still holds its takes, by either path.
    fs::create_directory_symlink(library, dir / "Linked library");
    SequenceClip real = clip(0, 1);
    real.folder = (library / "Take").string();
    EXPECT_EQ(real.takeFolder(sequence, dir / "Linked library"), library / "Take");
    // From the sequence folder "../../elsewhere" climbs past the library to a folder that does
    // exist, so a missing target can't be what refuses it. The empty text and "." name the
    // sequence itself, and the library is not a take of its own.
    for (const std::string& bad : {
             std::string("../../elsewhere"),
             std::string("sources/../../../elsewhere"),
             std::string(""),
             std::string("."),
             (dir / "elsewhere").string(),
             (library / "../elsewhere").string(),
             library.string(),
             std::string("/"),
             (library / "Link").string(),
             (library / "Link/inner").string(),
         }) {
        try {
            resolve(bad);
            ADD_FAILURE() << bad << " resolved";
        } catch (const VelmoError& e) {
            // The message names the clip, here the helper's default name, and not the refused
            // path.
            EXPECT_EQ(e.message(), "The take of the clip “Demo” is not in the library.");
        }
    }
}

TEST(SequenceClip, RepeatedIdsAreRenumberedKeepingTheFirst) {
    std::vector<SequenceClip> clips{clip(0, 1), clip(1, 2), clip(2, 3)};
    clips[1].id = Uuid::random();
    // Copied before the call, which changes the clips in place.
    const Uuid first = clips[0].id, second = clips[1].id;
    clips[2].id = first;
    // The result is the number of ids replaced; only the later holder of the repeated id gets a
    // new one.
    EXPECT_EQ(SequenceClip::renumberRepeatedIds(clips), 1);
    EXPECT_EQ(clips[0].id, first);
    EXPECT_EQ(clips[1].id, second);
    EXPECT_NE(clips[2].id, first);
    EXPECT_NE(clips[2].id, second);
    // A second run finds nothing to change, so repairing a list twice is harmless.
    EXPECT_EQ(SequenceClip::renumberRepeatedIds(clips), 0);
}

} // namespace
} // namespace velmo
