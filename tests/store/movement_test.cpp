/*
 * Checks that a fixed-size string and the movement table show nothing of their earlier contents
 * when they are used again.
 */
#include <gtest/gtest.h>

#include "store/movement.h"

namespace kv {
namespace {

TEST(Movement, ShortStrCutsAndZeroes) {
    ShortStr<12> s;
    // Nonzero bytes everywhere, so that a byte which assign fails to set shows up.
    std::memset(&s, 0x55, sizeof s);
    s.assign("0123456789ABCDEF");
    EXPECT_EQ(s.len, 12);
    EXPECT_EQ(s.view(), "0123456789AB");
    s.assign("abc");
    EXPECT_EQ(s.view(), "abc");
    for (int i = 3; i < 12; ++i) EXPECT_EQ(s.chars[i], 0);
}

TEST(MovementTable, SizedZeroFilledCutAndReused) {
    MovementTable t;
    EXPECT_TRUE(t.empty());
    t.SizeToCapacity();
    EXPECT_EQ(t.count(), MovementTable::kCapacity);
    t[0].RecNo = 7;
    t[1].SR1 = 3.5f;
    t.CutToCount(2);
    EXPECT_EQ(t.count(), 2u);
    EXPECT_EQ(t[0].RecNo, 7);
    // sizing again gives zero records
    t.SizeToCapacity();
    // Records 0 and 1 held values before the cut, so stale bytes would show here.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&t[0]);
    for (size_t i = 0; i < 2 * sizeof(TMovement); ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(t[MovementTable::kCapacity - 1].RecNo, 0);
    t.Release();
    EXPECT_TRUE(t.empty());
}

}  // namespace
}  // namespace kv
