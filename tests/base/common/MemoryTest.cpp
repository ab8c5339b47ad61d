/*
 * Checks allocating, freeing (null included) and that an impossible size throws std::bad_alloc.
 */
#include "base/common/Memory.h"

#include <gtest/gtest.h>

#include <new>

TEST(MemoryTest, AllocatesAndFreesAndFailsWithBadAlloc) {
    void* const p = Tessra::tessraMalloc(64);
    ASSERT_NE(p, nullptr);
    Tessra::tessraFree(p);
    Tessra::tessraFree(nullptr);
    EXPECT_THROW(Tessra::tessraMalloc(~0ul >> 1), std::bad_alloc);
}
