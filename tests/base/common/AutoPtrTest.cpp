/*
 * Checks that the owning pointer has one owner at a time and deletes its object exactly once. The
 * test classes raise a counter of the test in their destructors, so each step can compare how many
 * objects are gone.
 */
#include "base/common/AutoPtr.h"

#include "base/common/Object.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

using namespace Tessra;

namespace {

class Shape : public Polymorphic {
public:
    virtual int corners() const = 0;
};

class Square : public Shape {
public:
    explicit Square(int* destroyed) : mDestroyed(destroyed) {}
    ~Square() override { ++*mDestroyed; }
    int corners() const override { return 4; }

private:
    // Points to a counter owned by the test, which must outlive the object.
    int* mDestroyed;
};

class Part : public Object {
public:
    explicit Part(int* destroyed) : mDestroyed(destroyed) {}
    ~Part() { ++*mDestroyed; }

private:
    int* mDestroyed;
};

class Assembly : public Object {
public:
    // The part is complete before the body runs, so a throw destroys it although the destructor of
    // Assembly never runs.
    Assembly(int* destroyed, bool fail) : mPart(destroyed) {
        if (fail) {
            throw 1;
        }
    }

private:
    Part mPart;
};

} // namespace

TEST(AutoPtrTest, MovesOwnershipAndDeletesExactlyOnce) {
    static_assert(!std::is_copy_constructible_v<AutoPtr<Shape>>);
    static_assert(!std::is_copy_assignable_v<AutoPtr<Shape>>);
    int destroyed = 0;
    {
        AutoPtr<Square> square = makeAutoPtr<Square>(&destroyed);
        Square* const object = square.get();
        AutoPtr<Shape> shape(std::move(square));
        EXPECT_FALSE(square);
        EXPECT_EQ(shape.get(), object);
        EXPECT_EQ(shape->corners(), 4);

        AutoPtr<Shape> other = makeAutoPtr<Square>(&destroyed);
        other = std::move(shape); // the old object of `other` goes first
        EXPECT_EQ(destroyed, 1);
        EXPECT_FALSE(shape);
        EXPECT_EQ(other.get(), object);

        AutoPtr<Shape>& alias = other;
        // Moving a pointer into itself must neither delete nor lose the object.
        other = std::move(alias);
        EXPECT_EQ(other.get(), object);
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(AutoPtrTest, DeleteResourceResetAndRelease) {
    int destroyed = 0;
    AutoPtr<Shape> shape = makeAutoPtr<Square>(&destroyed);
    shape.deleteResource();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(shape.get(), nullptr);
    shape.deleteResource();
    EXPECT_EQ(destroyed, 1);

    shape.reset(new Square(&destroyed));
    // After release the caller owns the object; nothing is deleted until a new pointer adopts it
    // and is set to null.
    Shape* const released = shape.release();
    EXPECT_FALSE(shape);
    EXPECT_EQ(destroyed, 1);
    AutoPtr<Shape> readopted(released);
    readopted = nullptr;
    EXPECT_EQ(destroyed, 2);
}

TEST(AutoPtrTest, MakeAutoPtrLeavesNothingWhenTheConstructorThrows) {
    int destroyed = 0;
    EXPECT_THROW(makeAutoPtr<Assembly>(&destroyed, true), int);
    // The one destruction is that of the part.
    EXPECT_EQ(destroyed, 1);
    {
        AutoPtr<Assembly> const built = makeAutoPtr<Assembly>(&destroyed, false);
        EXPECT_TRUE(built);
    }
    EXPECT_EQ(destroyed, 2);
}
