/*
 * Checks the stored form of the automation settings in both directions, using one complete JSON
 * record as the reference. Writing must give that record, and reading must give the same settings
 * back. Reading is all or nothing: the failure cases each damage a copy of the record and expect
 * plain defaults.
 */
#include "model/automation.h"
#include "model/json.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

const char* const kStored = R"({"enabled":true,"look":"Studio","captions":true,"cleanVoice":false,)"
                            R"("export":true,"preset":"4K","folder":"~/out","script":"/s.sh"})";

TEST(Automation, WritesTheEightKeysInOrderAndReadsThemBack) {
    Automation a;
    a.enabled = true;
    a.look = "Studio";
    a.captions = true;
    a.exportMovie = true;
    a.preset = "4K"; // not validated when stored
    a.folder = "~/out";
    a.script = "/s.sh";
    // Both sides pass through the same encoder, so spacing in the stored text cannot cause a
    // difference.
    EXPECT_EQ(json::encode(a.toJson()), json::encode(json::parse(kStored)));
    EXPECT_EQ(Automation::fromStored(json::parse(kStored)), a);
}

TEST(Automation, AnythingButAWholeRecordReadsAsTheDefault) {
    const Automation defaults;
    EXPECT_FALSE(defaults.enabled);
    EXPECT_EQ(defaults.preset, "web");

    Json missingScript = json::parse(kStored);
    missingScript.erase("script");
    Json wrongType = json::parse(kStored);
    wrongType["captions"] = "yes";
    Json nullLook = json::parse(kStored);
    nullLook["look"] = nullptr;
    // The damaged records still say enabled is true, so a reader that kept the good keys would
    // fail here. One missing, null or wrongly typed key discards the whole record.
    for (const std::optional<Json>& stored :
         {std::optional<Json>{}, std::optional<Json>{missingScript}, std::optional<Json>{wrongType},
          std::optional<Json>{nullLook}, std::optional<Json>{Json("not an object")},
          std::optional<Json>{Json::array()}})
        EXPECT_EQ(Automation::fromStored(stored), defaults) << (stored ? stored->dump() : "none");

    // Keys the record doesn't have are ignored.
    Json extra = json::parse(kStored);
    extra["later"] = 1;
    EXPECT_EQ(Automation::fromStored(extra).look, "Studio");
}

} // namespace
} // namespace velmo
