#include "app/record_link.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(RecordLink, OnlyTheExactFormIsOurs) {
    using V = RecordVerb;
    struct Case {
        // A std::string, not a C string, so that the case with an embedded NUL keeps its 22 bytes:
        // 20 of link, the NUL and the x. Cut at the NUL, it would read as a plain start link.
        std::string text;
        bool ours;             // a velmo://record link at all
        // Stays nullopt in the rows that are not ours, where it is never compared.
        std::optional<V> verb; // what it asks for
    };
    const Case cases[] = {
        {"velmo://record/start", true, V::start},
        {"velmo://record/pause", true, V::pause},
        {"velmo://record/resume", true, V::resume},
        {"velmo://record/stop", true, V::stop},
        {"velmo://record/stop?from=script#now", true, V::stop}, // query and fragment play no part
        {"velmo://record?verb=start", true, std::nullopt},
        {"velmo://record", true, std::nullopt},
        {"velmo://record/", true, std::nullopt},
        {"velmo://record/rewind", true, std::nullopt},
        {"velmo://record/START", true, std::nullopt},
        {"velmo://record/start/", true, std::nullopt},  // extra path
        {"velmo://record/x/start", true, std::nullopt}, // extra path
        {"velmo://record/%73tart", true, std::nullopt}, // no decoding
        {"velmo://record/start ", true, std::nullopt},
        {std::string("velmo://record/start\0x", 22), true, std::nullopt},
        {"velmo://other/start", false, std::nullopt},
        {"velmo://Record/start", false, std::nullopt},
        {"velmo://me@record/start", false, std::nullopt}, // user info
        {"velmo://me:pw@record/start", false, std::nullopt},
        {"velmo://record:80/start", false, std::nullopt}, // port
        {"velmo://record.example.com/start", false, std::nullopt},
        {"velmo:///record/start", false, std::nullopt},
        {"velmo:/record/start", false, std::nullopt},
        {"velmo:record/start", false, std::nullopt},
        {"VELMO://record/start", false, std::nullopt},
        {"http://record/start", false, std::nullopt},
        {" velmo://record/start", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto link = RecordLink::parse(c.text);
        EXPECT_EQ(link.has_value(), c.ours) << c.text;
        // EXPECT_EQ above does not end the test, so a link that wrongly failed to parse must not
        // be dereferenced here.
        if (link) {
            EXPECT_EQ(link->verb, c.verb) << c.text;
        }
    }
}

} // namespace
} // namespace velmo
