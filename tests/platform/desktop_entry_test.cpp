#include "platform/desktop/desktop_entry.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(DesktopEntry, ExecQuotesThePathOrRefusesIt) {
    const auto entry = desktopEntryText("/opt/my apps/velmo");
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->find("\nExec=\"/opt/my apps/velmo\" --open-url %u\n"), std::string::npos);
    EXPECT_NE(entry->find("\nMimeType=x-scheme-handler/velmo;\n"), std::string::npos);
    // Characters that would change what the Exec line runs, or a path that isn't absolute.
    for (const char* path : {"/opt/a\"b/velmo", "/opt/$HOME/velmo", "/opt/`id`/velmo",
                             "/opt/a\\b/velmo", "/opt/100%/velmo", "/opt/a\nb/velmo", "velmo", ""})
        EXPECT_FALSE(desktopEntryText(path)) << path;
}

} // namespace
} // namespace velmo
