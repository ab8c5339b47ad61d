/*
 * Checks the image pre-filters, which turn a pair of numbers from 0 to 1 into an offset from the
 * pixel centre. PreFilterSession stores a shape and a width in settings, and make passes them to
 * the factory, so the tests reach the shapes the way a setting selects them. The first tests cover
 * the choice of class and the radius, which is half the width; the others compare sample with
 * known points, separately for shapes that work per axis and for radial ones, and then bound the
 * offsets over a grid.
 */
#include "renderer/denoising/ImagePreFilters.h"

#include "renderer/settingIds/SettingsEnums.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/MapSettings.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
// GoogleTest sets environments up in the order they were registered and tears them down in
// reverse, so the library is started before the registry is set up. Keep these two lines in this
// order.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

using Property = Abstract::Settings::Property;

// Settings that choose the pre-filter.
struct PreFilterSession {
    PreFilterSession(ImagePreFilterType const type, float const width) {
        settings.setProperty(SettingId::ImagePrefilterType, Property::makeInt(int(type)));
        settings.setValue<SettingId::ImagePrefilterWidth>(width);
    }

    // Builds a new filter from the current settings on each call.
    AutoPtr<Abstract::ImagePreFilter> make() { return makeImagePreFilter(settings); }

    MapSettings settings;
};

TEST(ImagePreFiltersTest, TheFactoryBuildsTheShapeTheSettingNames) {
    struct Case {
        ImagePreFilterType type;
        // A reference, because std::type_info cannot be copied; the objects that typeid refers to
        // live until the program ends.
        std::type_info const& shape;
    };
    Case const cases[] = {
        {ImagePreFilterType::None, typeid(NoImagePreFilter)},
        {ImagePreFilterType::Box, typeid(BoxImagePreFilter)},
        {ImagePreFilterType::Tent, typeid(TentImagePreFilter)},
        {ImagePreFilterType::Parabolic, typeid(ParabolicImagePreFilter)},
        {ImagePreFilterType::SymmetricTent, typeid(SymmetricTentImagePreFilter)},
        {ImagePreFilterType::Hann, typeid(HannImagePreFilter)},
        {ImagePreFilterType::BlackmanHarris, typeid(BlackmanHarrisImagePreFilter)},
    };
    for (Case const& c : cases) {
        PreFilterSession session(c.type, 3.f);
        AutoPtr<Abstract::ImagePreFilter> const filter = session.make();
        // Must come before the dereference below. typeid then reports the class of the object
        // itself rather than the abstract base, since the base is polymorphic.
        ASSERT_TRUE(filter);
        EXPECT_EQ(typeid(*filter), c.shape) << int(c.type);
        // Width 3 gives radius 1.5 for None as well, although its offsets do not depend on the
        // width.
        EXPECT_FLOAT_EQ(filter->getRadius(), 1.5f);
    }

    // The defaults: Tent of width 2, so radius 1.
    MapSettings const defaults;
    AutoPtr<Abstract::ImagePreFilter> const filter = makeImagePreFilter(defaults);
    EXPECT_EQ(typeid(*filter), typeid(TentImagePreFilter));
    EXPECT_FLOAT_EQ(filter->getRadius(), 1.f);
}

TEST(ImagePreFiltersTest, ShapesOutsideTheTableStop) {
    for (int const type : {7, -1}) {
        MapSettings settings;
        // Stores a number that names no shape, so that the factory itself has to refuse it.
        settings.setUnchecked(SettingId::ImagePrefilterType, Abstract::Settings::Property::makeInt(type));
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with STOP@.
        EXPECT_EQ(messageOf([&] { makeImagePreFilter(settings); }).rfind("STOP@", 0), 0u) << type;
    }
}

// One axis of the separable shapes, in units of the radius, at t on both axes.
float axis(ImagePreFilterType const type, float const width, float const t) {
    PreFilterSession session(type, width);
    // Divides by the radius so that one expected value serves for every width. The temporary
    // filter lives until the end of the full expression.
    return session.make()->sample(Vector2(t, t)).x / (width * 0.5f);
}

TEST(ImagePreFiltersTest, SeparableShapesAtKnownPoints) {
    struct Case {
        ImagePreFilterType type;
        float t;
        float expected; // in radii
    };
    // The Tent values follow sqrt(2t) - 1 in the lower half, so 0.125 gives sqrt(0.25) - 1 = -0.5,
    // and 1 - sqrt(2(1 - t)) in the upper. The float just below 1 therefore stays about 0.00035
    // short of the rim. Box is 2t - 1. Hann starts outside the radius, at -1.11154.
    Case const cases[] = {
        {ImagePreFilterType::Tent, 0.f, -1.f},
        {ImagePreFilterType::Tent, 0.5f, 0.f},
        {ImagePreFilterType::Tent, 0.125f, -0.5f},
        {ImagePreFilterType::Tent, std::nextafter(1.f, 0.f), 0.99965f},
        {ImagePreFilterType::Hann, 0.f, -1.11154f},
        {ImagePreFilterType::Hann, 0.25f, -0.27471f},
        {ImagePreFilterType::Hann, 0.5f, 0.f},
        {ImagePreFilterType::Hann, 0.75f, 0.27471f},
        {ImagePreFilterType::BlackmanHarris, 0.f, -1.f},
        {ImagePreFilterType::BlackmanHarris, 0.25f, -0.19561f},
        {ImagePreFilterType::BlackmanHarris, 0.5f, 0.f},
        {ImagePreFilterType::Box, 0.f, -1.f},
        {ImagePreFilterType::Box, 0.75f, 0.5f},
    };
    for (Case const& c : cases) {
        for (float const width : {1.f, 2.f, 5.f}) {
            EXPECT_NEAR(axis(c.type, width, c.t), c.expected, 2e-4f) << int(c.type) << " t " << c.t << " w " << width;
        }
    }
}

// None gives u - 0.5 at every width. Box gives (2u - 1) times its radius, which at width 1 is (2u
// - 1) * 0.5, the same offset.
TEST(ImagePreFiltersTest, NoneIgnoresTheWidthAndBoxOfWidthOneMatchesIt) {
    for (float const width : {1.f, 2.f, 5.f}) {
        PreFilterSession session(ImagePreFilterType::None, width);
        EXPECT_EQ(session.make()->sample(Vector2(0.f, 0.f)), Vector2(-0.5f, -0.5f)) << width;
        EXPECT_EQ(session.make()->sample(Vector2(0.75f, 0.25f)), Vector2(0.25f, -0.25f)) << width;
    }
    PreFilterSession none(ImagePreFilterType::None, 1.f);
    PreFilterSession box(ImagePreFilterType::Box, 1.f);
    for (Vector2 const u : {Vector2(0.1f, 0.9f), Vector2(0.5f, 0.3f), Vector2(0.f, 0.999f)}) {
        EXPECT_EQ(none.make()->sample(u), box.make()->sample(u));
    }
}

TEST(ImagePreFiltersTest, RadialShapesAtKnownPoints) {
    // The radius fraction is the offset's length at the given v; the angle u = 0 points along +x.
    struct Case {
        ImagePreFilterType type;
        float v;
        float rho;
    };
    // The Parabolic values follow sqrt(1 - sqrt(v)): 0.5625 has the root 0.75, and sqrt(0.25) is
    // 0.5. This shape runs from the rim at v = 0 to the centre at v = 1, while Symmetric Tent runs
    // outwards.
    Case const cases[] = {
        {ImagePreFilterType::SymmetricTent, 0.f, 0.0432753f},
        {ImagePreFilterType::SymmetricTent, 0.5f, 0.5f},
        {ImagePreFilterType::SymmetricTent, 1.f, 0.95678f},
        {ImagePreFilterType::Parabolic, 0.f, 1.f},
        {ImagePreFilterType::Parabolic, 1.f, 0.f},
        {ImagePreFilterType::Parabolic, 0.5625f, 0.5f},
    };
    for (Case const& c : cases) {
        // Width 4 makes the radius 2, hence the factor 2 on rho below.
        PreFilterSession session(c.type, 4.f);
        AutoPtr<Abstract::ImagePreFilter> const filter = session.make();
        Vector2 const along = filter->sample(Vector2(0.f, c.v));
        EXPECT_NEAR(along.x, c.rho * 2.f, 2e-4f) << int(c.type) << " v " << c.v;
        EXPECT_NEAR(along.y, 0.f, 1e-6f);
        // A quarter turn and almost a full turn.
        Vector2 const up = filter->sample(Vector2(0.25f, c.v));
        // At u = 0.25 the whole length must lie on +y, which fixes the direction of rotation as
        // well as the angle.
        EXPECT_NEAR(up.x, 0.f, 1e-5f);
        EXPECT_NEAR(up.y, c.rho * 2.f, 2e-4f);
        Vector2 const last = filter->sample(Vector2(std::nextafter(1.f, 0.f), c.v));
        EXPECT_NEAR(last.x, along.x, 1e-4f);
        EXPECT_NEAR(last.y, 0.f, 1e-4f);
    }
}

TEST(ImagePreFiltersTest, OffsetsStayWithinTheirSupport) {
    // Tent and Box never leave the radius; Hann reaches about 1.1115 radii; Symmetric Tent never
    // reaches the centre nor the rim.
    struct Case {
        ImagePreFilterType type;
        float bound; // in radii, per axis or radial
        bool radial;
    };
    Case const cases[] = {
        {ImagePreFilterType::Tent, 1.f, false},         {ImagePreFilterType::Box, 1.f, false},
        {ImagePreFilterType::Hann, 1.1116f, false},     {ImagePreFilterType::BlackmanHarris, 1.0001f, false},
        {ImagePreFilterType::Parabolic, 1.0001f, true}, {ImagePreFilterType::SymmetricTent, 0.957f, true},
    };
    for (Case const& c : cases) {
        // Width 2 makes the radius 1, so the offsets can be compared with the bounds directly.
        PreFilterSession session(c.type, 2.f);
        AutoPtr<Abstract::ImagePreFilter> const filter = session.make();
        for (int i = 0; i < 64; ++i) {
            for (int j = 0; j < 64; ++j) {
                // The grid runs from 0 to 63/64, so it includes the end at 0, where Tent and Box
                // lie exactly on their bound of 1 and Hann at 1.11154.
                Vector2 const d = filter->sample(Vector2(i / 64.f, j / 64.f));
                if (c.radial) {
                    float const length = std::sqrt(d.x * d.x + d.y * d.y);
                    EXPECT_LE(length, c.bound) << int(c.type);
                    if (c.type == ImagePreFilterType::SymmetricTent) {
                        // Just under the smallest fraction, 0.0432753 at v = 0; the bound of 0.957
                        // likewise lies just above the largest, 0.95678.
                        EXPECT_GE(length, 0.043f);
                    }
                } else {
                    EXPECT_LE(std::fabs(d.x), c.bound) << int(c.type);
                    EXPECT_LE(std::fabs(d.y), c.bound) << int(c.type);
                }
            }
        }
    }
}

} // namespace
