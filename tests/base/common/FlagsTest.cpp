/*
 * Checks a set of flags stored as the bits of an integer. The tests build sets from raw numbers or
 * by joining enumerators, change them, and compare the resulting number with the bits expected.
 */
#include "base/common/Flags.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// No enumerator has the value 4, so a raw number can carry bits without a name.
enum class Part : std::uint32_t {
    DATE = 1,
    TIME = 2,
    ZONE = 8,
};
TESSRA_FLAGS_OPERATORS(Part)

} // namespace

using Tessra::Flags;

TEST(FlagsTest, RawValueHoldsEveryBitItSets) {
    struct Case {
        std::uint32_t value;
        bool date;
        bool time;
        bool zone;
    };
    // For example 10 is 8 + 2: ZONE and TIME are set, DATE is not.
    Case const cases[] = {
        {0, false, false, false},
        {1, true, false, false},
        {3, true, true, false},
        {10, false, true, true},
        {0xffffffffu, true, true, true},
    };
    for (Case const& c : cases) {
        Flags<Part> const flags(c.value);
        EXPECT_EQ(flags.has(Part::DATE), c.date) << c.value;
        EXPECT_EQ(flags.has(Part::TIME), c.time) << c.value;
        EXPECT_EQ(flags.has(Part::ZONE), c.zone) << c.value;
        EXPECT_EQ(flags.isEmpty(), c.value == 0);
        EXPECT_EQ(flags.value(), c.value);
    }
}

TEST(FlagsTest, CombiningSettingAndClearing) {
    Flags<Part> flags = Part::DATE | Part::ZONE;
    EXPECT_EQ(flags.value(), 9u);
    EXPECT_EQ((flags | Part::TIME).value(), 11u);
    EXPECT_EQ((flags & Part::ZONE), Flags<Part>(Part::ZONE));

    // 9 without DATE is 8, and adding TIME gives 10.
    flags.clear(Part::DATE);
    EXPECT_FALSE(flags.has(Part::DATE));
    flags.set(Part::TIME);
    EXPECT_EQ(flags.value(), 10u);
    flags.set(Part::TIME, false);
    EXPECT_EQ(flags, Flags<Part>(Part::ZONE));

    // 8 | 1 is 9, and 9 & 3 leaves 1.
    flags |= Flags<Part>(Part::DATE);
    flags &= Part::DATE | Part::TIME;
    EXPECT_EQ(flags.value(), 1u);
    EXPECT_TRUE(Flags<Part>().isEmpty());
}
