/*
 * Writes settings through set, reads them back through get and property, and compares the
 * refusals' texts, caught by messageOf, with the expected messages. Four descriptors of test
 * settings are added once for the suite, before its first test, because limits, types and names in
 * those messages belong to descriptors. The registry is shared by the tests, while gtest builds a
 * new fixture for each one, so each starts with an empty store. The last test reads from several
 * threads while the main thread writes.
 */
#include "standalone/StandaloneSettings.h"

#include "renderer/settings/PropertyDescriptor.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

using Property = Abstract::Settings::Property;
using Testing::messageOf;

// gtest takes ownership of the environment and sets it up before any suite, so the built-in
// descriptors come before those of SetUpTestSuite.
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

// Settings of the application's own kind, next to the built-in ones.
constexpr int INT_ID = 9101;
constexpr int FLOAT_ID = 9102;
constexpr int STR_ID = 9103;
constexpr int VEC3_ID = 9104;

class StandaloneSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, because the registry is handed the addresses of these elements and they must
        // outlive this function. The values are default, minimum and maximum; an empty Property()
        // as a limit leaves that setting unbounded.
        static PropertyDescriptor const descriptors[] = {
            {PropertyType::INT, INT_ID, "test.count", Property::makeInt(5), Property::makeInt(1),
             Property::makeInt(10), nullptr},
            {PropertyType::FLOAT, FLOAT_ID, "test.scale", Property::makeFloat(1.f), Property::makeFloat(0.5f),
             Property::makeFloat(2.5f), nullptr},
            {PropertyType::STR, STR_ID, "test.text", Property::makeStr("x"), Property(), Property(), nullptr},
            {PropertyType::VEC3, VEC3_ID, "test.vector", Property::makeVec3(0, 0, 0), Property(), Property(),
             nullptr},
        };
        for (PropertyDescriptor const& descriptor : descriptors) {
            PropertyDescriptor::addDescriptor(&descriptor);
        }
    }

    StandaloneSettings mSettings;
};

TEST_F(StandaloneSettingsTest, EveryRegisteredDefaultIsAcceptedAndReadBack) {
    int const count = PropertyDescriptor::descriptorsCount();
    // Keeps the loops from passing on a registry without the built-in settings; the four test
    // settings alone would not reach this count.
    ASSERT_GT(count, 100);
    for (int index = 0; index < count; ++index) {
        PropertyDescriptor const& descriptor = *PropertyDescriptor::getNth(index);
        ASSERT_NO_THROW(mSettings.set(descriptor.id, descriptor.defaultValue)) << descriptor.name.asciiStr();
    }
    // A second pass, after all writes, also shows a write that landed on another setting's value.
    for (int index = 0; index < count; ++index) {
        PropertyDescriptor const& descriptor = *PropertyDescriptor::getNth(index);
        EXPECT_EQ(mSettings.get(descriptor.id), descriptor.defaultValue) << descriptor.name.asciiStr();
    }
}

TEST_F(StandaloneSettingsTest, IntLimitsAreInclusive) {
    mSettings.set(INT_ID, Property::makeInt(1));
    EXPECT_EQ(mSettings.get(INT_ID).getInt(), 1);
    mSettings.set(INT_ID, Property::makeInt(10));
    EXPECT_EQ(mSettings.get(INT_ID).getInt(), 10);

    EXPECT_EQ(messageOf([&] { mSettings.set(INT_ID, Property::makeInt(0)); }),
              "Illegal value of property test.count: '0'; required: Between 1 and 10");
    EXPECT_EQ(messageOf([&] { mSettings.set(INT_ID, Property::makeInt(11)); }),
              "Illegal value of property test.count: '11'; required: Between 1 and 10");
    EXPECT_EQ(mSettings.get(INT_ID).getInt(), 10) << "a refused value leaves the stored one";
}

TEST_F(StandaloneSettingsTest, FloatLimitsAndValuesThatAreNoNumber) {
    mSettings.set(FLOAT_ID, Property::makeFloat(0.5f));
    mSettings.set(FLOAT_ID, Property::makeFloat(2.5f));
    EXPECT_EQ(messageOf([&] { mSettings.set(FLOAT_ID, Property::makeFloat(3.f)); }),
              "Illegal value of property test.scale: '3'; required: Between 0.5 and 2.5");
    EXPECT_EQ(messageOf([&] { mSettings.set(FLOAT_ID, Property::makeFloat(0.25f)); }),
              "Illegal value of property test.scale: '0.25'; required: Between 0.5 and 2.5");
    // NaN compares false with both limits, so a check that only looks for values below or above
    // them would let it through.
    EXPECT_EQ(messageOf([&] { mSettings.set(FLOAT_ID, Property::makeFloat(std::nanf(""))); }),
              "Illegal value of property test.scale: 'nan'; required: Between 0.5 and 2.5");
    EXPECT_EQ(mSettings.get(FLOAT_ID).getFloat(), 2.5f);
}

TEST_F(StandaloneSettingsTest, TypeMismatchNamesTheSettingEvenWithinRange) {
    // 1 lies within 0.5 to 2.5, as 2 below lies within 1 to 10, so only the type can be the reason
    // for the refusal.
    EXPECT_EQ(messageOf([&] { mSettings.set(FLOAT_ID, Property::makeInt(1)); }),
              "Property test.scale is int, not float");
    EXPECT_EQ(messageOf([&] { mSettings.set(INT_ID, Property::makeFloat(2.f)); }),
              "Property test.count is float, not int");
    EXPECT_EQ(messageOf([&] { mSettings.set(STR_ID, Property()); }), "Property test.text is [ERROR], not str");
    // The refused int was not stored either: the setting still has no value.
    EXPECT_EQ(messageOf([&] { mSettings.get(FLOAT_ID); }), "Property not found: test.scale");
}

TEST_F(StandaloneSettingsTest, TextsAndVectorsAreStoredAsGivenAndTheLastWriteWins) {
    mSettings.set(STR_ID, Property::makeStr(""));
    mSettings.set(STR_ID, Property::makeStr("  any \"text\" at all "));
    EXPECT_EQ(String(mSettings.get(STR_ID)), String("  any \"text\" at all "));

    mSettings.set(VEC3_ID, Property::makeVec3(-1e30f, INFINITY, 3.f));
    Float4 const vector = mSettings.get(VEC3_ID).getVec3();
    EXPECT_EQ(vector[0], -1e30f);
    EXPECT_EQ(vector[1], INFINITY);
    EXPECT_EQ(vector[2], 3.f);
}

TEST_F(StandaloneSettingsTest, NothingIsStoredAtFirstAndUnknownIdsAreRefused) {
    EXPECT_EQ(messageOf([&] { mSettings.get(INT_ID); }), "Property not found: test.count");
    EXPECT_EQ(messageOf([&] { mSettings.property(SettingId::ImageWidth); }), "Property not found: image.width");
    // A registered id without a value is reported by name, an unregistered one only by its number.
    EXPECT_EQ(messageOf([&] { mSettings.get(987654); }), "Unknown property id 987654");
    EXPECT_EQ(messageOf([&] { mSettings.set(-3, Property::makeInt(1)); }), "Unknown property id -3");
}

TEST_F(StandaloneSettingsTest, ReadersSeeWholeValuesWhileTheMainThreadWrites) {
    String const texts[] = {String("a short text"), String("a much longer text that takes a heap block of its own")};
    // Both settings need a value before the readers start: get throws on a missing one, and an
    // exception leaving a thread's function ends the process.
    mSettings.set(STR_ID, Property::makeStr(texts[0]));
    mSettings.set(INT_ID, Property::makeInt(1));

    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 6; ++r) {
        readers.emplace_back([&] {
            while (writing.load()) {
                String const text = mSettings.get(STR_ID);
                int const count = mSettings.get(INT_ID).getInt();
                // The two reads may fall on either side of a write, so text and count are each
                // checked alone, not as a pair.
                if ((text != texts[0] && text != texts[1]) || count < 1 || count > 10) {
                    ++torn;
                }
                // Readers that never pause can keep the writer out of the store for minutes on a
                // busy machine (the lock prefers readers).
                std::this_thread::yield();
            }
        });
    }
    for (int i = 0; i < 20000; ++i) {
        mSettings.set(STR_ID, Property::makeStr(texts[i % 2]));
        // Runs through 1 to 10 and starts over: i = 9 gives 10, i = 10 gives 1, so no write is
        // refused.
        mSettings.set(INT_ID, Property::makeInt(1 + i % 10));
    }
    // Must precede the joins, since the readers loop until they see it.
    writing = false;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
} // namespace Tessra
