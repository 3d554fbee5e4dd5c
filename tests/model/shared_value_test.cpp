#include "model/shared_value.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmo {
namespace {

TEST(Shared, CopiesShareUntilOneIsWritten) {
    Shared<std::vector<int>> a(std::vector<int>(1000, 7));
    Shared<std::vector<int>> b = a;
    EXPECT_EQ(&*a, &*b);

    b.mutate()[0] = 1; // b gets its own value; a keeps the old one
    EXPECT_NE(&*a, &*b);
    EXPECT_EQ(a->at(0), 7);
    EXPECT_EQ(b->at(0), 1);

    const auto* own = &*b;
    b.mutate()[1] = 2; // sole owner: written in place
    EXPECT_EQ(&*b, own);

    auto held = b.pointer(); // a reader still holding the value keeps it unchanged
    b.mutate()[2] = 3;
    EXPECT_EQ(held->at(2), 7);
    EXPECT_EQ(b->at(2), 3);
}

} // namespace
} // namespace velmo
