/*
 * Checks what the common base classes promise to the types derived from them: destruction through
 * an interface pointer, aligned heap memory, and ownership that can be moved but not copied. Part
 * of this is checked at compile time.
 */
#include "base/common/Object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <utility>

using namespace Tessra;

namespace {

class Interface : public Polymorphic {
public:
    virtual int id() const = 0;
};

// Counts destructions in a variable of the test, which can still be read once the object is gone.
class Implementation : public Interface {
public:
    explicit Implementation(int* destroyed) : mDestroyed(destroyed) {}
    ~Implementation() override { ++*mDestroyed; }
    int id() const override { return 7; }

private:
    int* mDestroyed;
};

class Resource : public Polymorphic, public Noncopyable {
public:
    int mHandle = 3;
};

struct alignas(64) Wide : Object {
    float lanes[16];
};

} // namespace

TEST(ObjectTest, DeletingThroughTheInterfaceRunsTheMostDerivedDestructor) {
    int destroyed = 0;
    Interface* const object = new Implementation(&destroyed);
    EXPECT_EQ(object->id(), 7);
    delete object;
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectTest, OverAlignedObjectsGetAlignedMemory) {
    // Repeated, since a single address could be a multiple of 64 by chance.
    for (int i = 0; i < 8; ++i) {
        Wide* const wide = new Wide();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
        delete wide;
    }
    // Arrays go through operator new[], a separate path from the single objects above.
    Wide* const many = new Wide[3];
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(many) % 64, 0u);
    delete[] many;
}

TEST(ObjectTest, NoncopyableOwnersCanOnlyBeMoved) {
    static_assert(!std::is_copy_constructible_v<Resource>);
    static_assert(!std::is_copy_assignable_v<Resource>);
    static_assert(std::is_copy_constructible_v<Implementation>);
    static_assert(std::is_empty_v<Object>);
    // The interface may cost one virtual table pointer and nothing more, so the bases must add no
    // size.
    static_assert(sizeof(Interface) == sizeof(void*));
    Resource resource;
    Resource moved(std::move(resource));
    EXPECT_EQ(moved.mHandle, 3);
}
