/*
 * Checks the static registry of setting descriptors: how it is filled and emptied, and how a
 * descriptor is found by id, by name and by position. All tests of the registry share that one
 * static state, so each has to leave it empty; the fixture does this with init() before and
 * shutdown() after the test body. The registry hands back the very addresses it was given, which
 * is why results are compared as pointers. The last test looks at a descriptor alone and needs no
 * registry.
 */
#include "renderer/settings/PropertyDescriptor.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <optional>

#include <ostream>

namespace {

using Tessra::PropertyDescriptor;
using Tessra::PropertyFlag;
using Tessra::PropertyType;
using Tessra::SettingId;
using Tessra::settingNumber;
using Tessra::String;
using Property = Tessra::Abstract::Settings::Property;

// The built-in settings take the positions 0 to 139, and the first host setting gets position 140.
constexpr int BUILT_IN_COUNT = 140;

// Descriptors of a host: they must outlive their registration.
PropertyDescriptor const HOST_LANGUAGE(PropertyType::STR, 1001, "app.language", Property::makeStr("en"), Property(),
                                       Property(), nullptr);
// The ids 1001 and 1002 are free among the built-in settings, so registering these descriptors
// replaces nothing.
PropertyDescriptor const HOST_ZOOM(PropertyType::FLOAT, 1002, "app.zoom", Property::makeFloat(1.f),
                                   Property::makeFloat(0.1f), Property::makeFloat(8.f), nullptr);

// The library's start (the built-in settings registered) and its shutdown around every test.
class RegistryTest : public ::testing::Test {
protected:
    // Starts each test with the built-in settings alone, whatever the previous test has added.
    void SetUp() override { PropertyDescriptor::init(); }
    void TearDown() override { PropertyDescriptor::shutdown(); }
};

// A plain test without the fixture, because SetUp() would already have filled the registry. It
// relies on no earlier init() being left without its shutdown().
TEST(RegistryLifecycleTest, EmptyBeforeInitAndAfterShutdown) {
    // Nothing is registered at load.
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 0);
    // On an empty registry every kind of lookup answers with null, not with an exception.
    EXPECT_EQ(PropertyDescriptor::get(SettingId::ImageWidth), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(String("image.width")), nullptr);
    EXPECT_EQ(PropertyDescriptor::getNth(0), nullptr);

    PropertyDescriptor::init();
    ASSERT_EQ(PropertyDescriptor::descriptorsCount(), BUILT_IN_COUNT);
    // Kept to show after the second start that the same object is registered again and not a new
    // copy.
    PropertyDescriptor const* const first = PropertyDescriptor::getNth(0);
    int const hash = PropertyDescriptor::descriptorsHash();
    // Added so that shutdown() has a host setting to remove as well as the built-in ones.
    PropertyDescriptor::addDescriptor(&HOST_LANGUAGE);

    PropertyDescriptor::shutdown();
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 0);
    EXPECT_EQ(PropertyDescriptor::get(SettingId::ImageWidth), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(1001), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(String("image.width")), nullptr);
    EXPECT_EQ(PropertyDescriptor::getNth(0), nullptr);
    // The hash outlives the descriptors: it stays the same although the registry is empty at this
    // point.
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), hash);

    // A second start of the library registers the same descriptors again, once each.
    PropertyDescriptor::init();
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), BUILT_IN_COUNT);
    EXPECT_EQ(PropertyDescriptor::getNth(0), first);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), hash);
    // init() brings back only the built-in settings. A host has to register its own again after
    // each start.
    EXPECT_EQ(PropertyDescriptor::get(1001), nullptr);
    // Leaves the registry empty, as the fixture of the following tests expects.
    PropertyDescriptor::shutdown();
}

TEST_F(RegistryTest, LooksUpByIdNameAndIndex) {
    struct Case {
        wchar_t const* name;
        std::optional<SettingId> id; // empty: not found
    };
    // A name must match over its full length in any case. Blanks are not trimmed, a missing last
    // letter or the bare group "image" finds nothing, and neither does an empty name.
    Case const cases[] = {
        {L"image.width", SettingId::ImageWidth},
        {L"IMAGE.WIDTH", SettingId::ImageWidth},
        {L"Image.Width", SettingId::ImageWidth},
        {L"iMaGe.wIdTh", SettingId::ImageWidth},
        {L"gi.rcache.precalcMode", SettingId::GiRcachePrecalcMode},
        {L"GEOMETRY.DISPLACE.MAXSIZESCREENOUTFRUSTUMMULTIPLIER", SettingId::GeometryDisplaceMaxSizeScreenOutFrustumMultiplier},
        {L" image.width", std::nullopt},
        {L"image.width ", std::nullopt},
        {L"\timage.width", std::nullopt},
        {L"image .width", std::nullopt},
        {L"image.widt", std::nullopt},
        {L"image.width\u0130", std::nullopt},
        {L"image", std::nullopt},
        {L"", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(String::toNative(String(c.name)).cStr());
        PropertyDescriptor const* const found = PropertyDescriptor::get(String(c.name));
        if (!c.id) {
            EXPECT_EQ(found, nullptr);
        } else {
            // Must end the test on failure, as the next line reads through the pointer.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->id, settingNumber(*c.id));
            // The search by name and the search by id have to end at the same object.
            EXPECT_EQ(found, PropertyDescriptor::get(*c.id));
        }
    }
    // The descriptor keeps the spelling it was registered with, not the one that was searched for.
    EXPECT_EQ(PropertyDescriptor::get(String("IMAGE.WIDTH"))->name, String("image.width"));

    // Ids that no built-in setting uses, among them zero, a negative one and the id of a host
    // setting that is not registered in this test.
    for (int const id : {0, 999, -1, 9, 1001}) {
        EXPECT_EQ(PropertyDescriptor::get(id), nullptr) << id;
    }
    // Fixes both ends of the registration order. The positions just outside, 140 and -1, give null
    // below.
    EXPECT_EQ(PropertyDescriptor::getNth(0)->id, settingNumber(SettingId::SystemDrMaxDumpPixels));
    EXPECT_EQ(PropertyDescriptor::getNth(0)->name, String("system.drMaxDumpPixels"));
    EXPECT_EQ(PropertyDescriptor::getNth(139)->id, settingNumber(SettingId::GiVcmMode));
    EXPECT_EQ(PropertyDescriptor::getNth(139)->name, String("gi.vcm.mode"));
    EXPECT_EQ(PropertyDescriptor::getNth(140), nullptr);
    EXPECT_EQ(PropertyDescriptor::getNth(-1), nullptr);
}

// Every registered descriptor is found again by its id and its name in any case.
TEST_F(RegistryTest, IdsAndNamesOfTheBuiltInsAreUnique) {
    for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
        PropertyDescriptor const* const descriptor = PropertyDescriptor::getNth(index);
        SCOPED_TRACE(descriptor->name.asciiStr());
        // A later descriptor takes over an id or name it shares with an earlier one. If two
        // built-in settings shared a key, the earlier one would not get itself back here, and that
        // is how the loop proves the keys unique.
        EXPECT_EQ(PropertyDescriptor::get(descriptor->id), descriptor);
        EXPECT_EQ(PropertyDescriptor::get(descriptor->name.getLowerCase()), descriptor);
    }
}

TEST_F(RegistryTest, HostSettingsFollowTheBuiltIns) {
    int const hash = PropertyDescriptor::descriptorsHash();
    // Remembered to show that adding settings does not move the ones already there.
    PropertyDescriptor const* const last = PropertyDescriptor::getNth(BUILT_IN_COUNT - 1);

    PropertyDescriptor::addDescriptor(&HOST_LANGUAGE);
    PropertyDescriptor::addDescriptor(&HOST_ZOOM);

    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), BUILT_IN_COUNT + 2);
    EXPECT_EQ(PropertyDescriptor::getNth(BUILT_IN_COUNT - 1), last);
    // The address itself comes back, so the registry refers to the host's object and holds no
    // copy.
    EXPECT_EQ(PropertyDescriptor::getNth(BUILT_IN_COUNT), &HOST_LANGUAGE);
    EXPECT_EQ(PropertyDescriptor::getNth(BUILT_IN_COUNT + 1), &HOST_ZOOM);
    EXPECT_EQ(PropertyDescriptor::get(1001), &HOST_LANGUAGE);
    EXPECT_EQ(PropertyDescriptor::get(1002), &HOST_ZOOM);
    EXPECT_EQ(PropertyDescriptor::get(String("APP.Zoom")), &HOST_ZOOM);
    // Host settings don't enter the hash, and nothing but the host sets their flags.
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), hash);
    EXPECT_EQ(HOST_ZOOM.flags.value(), static_cast<unsigned>(PropertyFlag::Reported));
}

TEST_F(RegistryTest, LaterRegistrationTakesOverTheKeysItShares) {
    // Shares only the id with image.width; its name is new. The descriptor below is the reverse
    // case, with a new id and the name of image.height in other letter case.
    PropertyDescriptor const otherWidth(PropertyType::INT, settingNumber(SettingId::ImageWidth), "app.width", Property::makeInt(1), Property::makeInt(1),
                                        Property::makeInt(2), nullptr);
    PropertyDescriptor const otherName(PropertyType::INT, 1003, "Image.Height", Property::makeInt(1),
                                       Property::makeInt(1), Property::makeInt(2), nullptr);
    // Fetched before the registration, since afterwards the id of image.width leads to the other
    // descriptor.
    PropertyDescriptor const* const width = PropertyDescriptor::get(SettingId::ImageWidth);
    PropertyDescriptor const* const height = PropertyDescriptor::get(SettingId::ImageHeight);

    PropertyDescriptor::addDescriptor(&otherWidth);
    // Id and name are separate keys. The id now leads to the newcomer, while the old name still
    // finds the old descriptor.
    EXPECT_EQ(PropertyDescriptor::get(SettingId::ImageWidth), &otherWidth);
    EXPECT_EQ(PropertyDescriptor::get(String("image.width")), width);
    EXPECT_EQ(PropertyDescriptor::get(String("app.width")), &otherWidth);

    PropertyDescriptor::addDescriptor(&otherName);
    // The mirror image: the name has changed hands and the id has not.
    EXPECT_EQ(PropertyDescriptor::get(String("image.height")), &otherName);
    EXPECT_EQ(PropertyDescriptor::get(SettingId::ImageHeight), height);

    // Both stay in the registration order; the same descriptor twice is listed twice.
    PropertyDescriptor::addDescriptor(&otherName);
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), BUILT_IN_COUNT + 3);
    // Positions 140, 141 and 142 hold otherWidth, otherName and otherName again.
    EXPECT_EQ(PropertyDescriptor::getNth(BUILT_IN_COUNT), &otherWidth);
    EXPECT_EQ(PropertyDescriptor::getNth(BUILT_IN_COUNT + 2), &otherName);
    // Losing its id did not remove the built-in descriptor from the order; it keeps its position.
    EXPECT_EQ(PropertyDescriptor::getNth(34), width);
}

TEST(PropertyDescriptorConstructionTest, CopiesTheArgumentsAndStartsReported) {
    PropertyDescriptor const descriptor(PropertyType::VEC3, 1002, "App.Tint", Property::makeVec3(1.f, 2.f, 3.f),
                                        Property(), Property(), nullptr);
    EXPECT_EQ(descriptor.type, PropertyType::VEC3);
    EXPECT_EQ(descriptor.id, 1002);
    EXPECT_EQ(descriptor.name, String("App.Tint"));
    EXPECT_EQ(descriptor.defaultValue, Property::makeVec3(1.f, 2.f, 3.f));
    // A Property built without arguments has the type NONE, which is how a descriptor shows that
    // it has no lower or upper limit.
    EXPECT_EQ(descriptor.minValue.type, PropertyType::NONE);
    EXPECT_EQ(descriptor.maxValue.type, PropertyType::NONE);
    // Reported is the only one of the three flags checked here that the constructor sets; the
    // other two have to be added afterwards.
    EXPECT_TRUE(descriptor.flags.has(PropertyFlag::Reported));
    EXPECT_FALSE(descriptor.flags.has(PropertyFlag::Persistent));
    EXPECT_FALSE(descriptor.flags.has(PropertyFlag::AlwaysSaved));
    EXPECT_FALSE(descriptor.serializer);
    // Fixes the numbers behind the flags. Each is a single bit, so flags can be combined without
    // touching one another.
    EXPECT_EQ(static_cast<unsigned>(PropertyFlag::AlwaysSaved), 0x400u);
    EXPECT_EQ(static_cast<unsigned>(PropertyFlag::Persistent), 0x8000u);
}

} // namespace
