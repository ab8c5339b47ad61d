#include "base/io/NamespaceIds.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

constexpr unsigned long OVERFLOW_ID = 65534;

// Which ids a user namespace's map lets a capability act for: the initial namespace's maps every
// id, the nobody id among them; a container's only its ranges, and never the overflow id that an
// id it does not map shows as; a map not written yet, none.
TEST(NamespaceIdsTest, AnIdIsMappedOnlyWithinTheMapsRangesAndNeverAsTheOverflowId) {
    struct Case {
        char const* name;
        char const* map;
        unsigned long id;
        bool mapped;
    };
    Case const cases[] = {
        {"the initial namespace, root", "         0          0 4294967295\n", 0, true},
        {"the initial namespace, nobody", "         0          0 4294967295\n", OVERFLOW_ID, true},
        {"a container's root", "0 100000 65536\n", 0, true},
        {"a container's last id", "0 100000 65536\n", 65535, true},
        {"past a container's range", "0 100000 65536\n", 65536, false},
        {"the overflow id within a container's range", "0 100000 65536\n", OVERFLOW_ID, false},
        {"root mapped alone", "0 1000 1\n", 0, true},
        {"another user where root is mapped alone", "0 1000 1\n", 48612, false},
        {"the second of two ranges", "0 1000 1\n1 200000 1000\n", 500, true},
        {"between two ranges", "0 1000 1\n2000 200000 10\n", 1500, false},
        {"a map not written yet", "", 0, false},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Io::Detail::isIdMapped(test.map, test.id, OVERFLOW_ID), test.mapped);
    }
}

} // namespace
} // namespace Tessra
