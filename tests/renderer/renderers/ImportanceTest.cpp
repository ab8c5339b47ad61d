/*
 * Checks how modifiers combine into a per-pixel importance map over a region, and when that map is
 * rebuilt. The test modifier scales the map it is handed and counts its runs, so the count tells a
 * rebuild from a skipped one and the pixel values tell a fresh map from a stale one. Changing a
 * modifier only marks the importance dirty through the change callbacks; the old values stay
 * readable until a recompute or refresh takes them in.
 */
#include "renderer/renderers/Importance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

using namespace Tessra;

namespace {

// Multiplies every pixel by a factor, or pixel (x, y) of the image by its own factor; counts its
// applications.
class ScaleModifier : public Abstract::ImportanceModifier {
public:
    explicit ScaleModifier(float const factor) : factor(factor) {}

    bool applyImportance(Bucket const& region, Bitmap<float, false>& map) const override {
        ++applications;
        for (int y = 0; y < map.height(); ++y) {
            for (int x = 0; x < map.width(); ++x) {
                // The map is indexed from 0 but the spot is given in image coordinates, hence the
                // added start: for REGION, map pixel (3, 0) is image pixel (13, 20). The default
                // spot (-1, -1) lies outside the regions used here, so only the factor applies.
                map(x, y) *= factor * (x + region.start.x == spotX && y + region.start.y == spotY ? spot : 1.f);
            }
        }
        return true;
    }

    // The factor is set before the callbacks run, so a listener that reads it at once gets the new
    // value.
    void change(float const newFactor) {
        factor = newFactor;
        changeCallbacks();
    }

    float factor;
    float spot = 1.f;
    int spotX = -1;
    int spotY = -1;
    // Mutable because applyImportance() is const and still has to count.
    mutable int applications = 0;
};

// The end is exclusive: x runs from 10 to 13 and y from 20 to 22, which gives a map of 4 by 3
// pixels.
Bucket const REGION(Pixel(10, 20), Pixel(14, 23));

TEST(ImportanceTest, WithoutModifiersEveryPixelCountsOnce) {
    Importance importance(REGION);
    importance.recompute();
    EXPECT_EQ(importance.modifierCount(), 0);
    EXPECT_EQ(importance.map().pixelCount(), 0);
    EXPECT_EQ(importance.importanceAt(12, 21), 1.f);
}

TEST(ImportanceTest, TheMapIsTheProductOfTheModifiersOverTheRegion) {
    Importance importance(REGION);
    auto const twice = makeSharedPtr<ScaleModifier>(2.f);
    auto const spot = makeSharedPtr<ScaleModifier>(1.f);
    spot->spot = 5.f;
    spot->spotX = 13;
    spot->spotY = 20;
    importance.addModifier(twice);
    EXPECT_EQ(twice->applications, 1) << "the first modifier recomputes at once";
    importance.addModifier(spot);
    EXPECT_EQ(spot->applications, 1) << "every added modifier recomputes at once";
    EXPECT_EQ(importance.map().width(), 4);
    EXPECT_EQ(importance.map().height(), 3);
    EXPECT_EQ(importance.importanceAt(10, 20), 2.f);
    // Factor 2 of the first modifier times the spot's 5 of the second.
    EXPECT_EQ(importance.importanceAt(13, 20), 10.f);
    EXPECT_EQ(importance.map()[3], 10.f) << "row by row from the region's start";
    EXPECT_FALSE(importance.isDirty());
}

// The factor 1e-9 shows that a product need not be exactly zero to count as such. NaN equals
// nothing, so the comparison with 1 also proves that no NaN is left in the map.
TEST(ImportanceTest, AMapOfZerosBecomesUniform) {
    for (float const factor : {0.f, 1e-9f, std::numeric_limits<float>::quiet_NaN()}) {
        Importance importance(REGION);
        importance.addModifier(makeSharedPtr<ScaleModifier>(factor));
        for (std::int64_t i = 0; i < importance.map().pixelCount(); ++i) {
            ASSERT_EQ(importance.map()[i], 1.f) << factor;
        }
    }
}

TEST(ImportanceTest, ChangesRecomputeAtMostOnceInTheInterval) {
    Importance importance(REGION);
    auto const modifier = makeSharedPtr<ScaleModifier>(2.f);
    importance.addModifier(modifier);
    importance.recompute();
    EXPECT_EQ(modifier->applications, 1) << "nothing changed";

    // Both changes must fall within the interval that addModifier()'s rebuild started. The
    // held-back recompute() leaves the map at 2, and the change stays pending for a later call.
    modifier->change(3.f);
    modifier->change(4.f);
    EXPECT_TRUE(importance.isDirty());
    importance.recompute();
    EXPECT_EQ(modifier->applications, 1) << "within 250 ms of the last recomputation";
    EXPECT_EQ(importance.importanceAt(11, 21), 2.f);

    std::this_thread::sleep_for(std::chrono::milliseconds(Importance::MIN_UPDATE_INTERVAL_MS + 10));
    importance.recompute();
    importance.recompute();
    EXPECT_EQ(modifier->applications, 2) << "both changes in one recomputation";
    EXPECT_EQ(importance.importanceAt(11, 21), 4.f);
    EXPECT_FALSE(importance.isDirty());
}

// Between two batches the renderer refreshes the map at once, however recently it was rebuilt, so
// that the importance a batch samples by depends on the passes done, not on the clock.
TEST(ImportanceTest, ARefreshIsNeverHeldBack) {
    Importance importance(REGION);
    auto const modifier = makeSharedPtr<ScaleModifier>(2.f);
    importance.addModifier(modifier);
    modifier->change(3.f);
    importance.refresh();
    EXPECT_EQ(modifier->applications, 2);
    EXPECT_EQ(importance.importanceAt(11, 21), 3.f);
    importance.refresh();
    EXPECT_EQ(modifier->applications, 2) << "nothing changed";
}

// The inner scope destroys the importance while the modifier lives on, so its callback must be
// gone before change() runs, or it would reach a dead object.
TEST(ImportanceTest, ModifiersOutliveTheirImportanceSafely) {
    auto const modifier = makeSharedPtr<ScaleModifier>(2.f);
    {
        Importance importance(REGION);
        importance.addModifier(modifier);
        EXPECT_EQ(modifier->changeCallbacks.size(), 1);
    }
    modifier->change(3.f); // the callback is gone: nothing happens
    Importance next(REGION);
    next.addModifier(modifier);
    EXPECT_EQ(modifier->changeCallbacks.size(), 1) << "the slot of the old callback is reused";
    // The new importance reads the factor set while none was listening.
    EXPECT_EQ(next.importanceAt(10, 20), 3.f);
}

// Width 0 with height 4: the modifier still runs once, on a map without pixels.
TEST(ImportanceTest, AnEmptyRegionGivesAnEmptyMap) {
    Importance importance(Bucket(Pixel(5, 5), Pixel(5, 9)));
    auto const modifier = makeSharedPtr<ScaleModifier>(0.f);
    importance.addModifier(modifier);
    EXPECT_EQ(importance.map().pixelCount(), 0);
    EXPECT_EQ(modifier->applications, 1);
}

} // namespace
