/*
 * Pins the text the standalone writes: the help text, the distributed rendering help, the banner
 * printed before the help, and the settings list. The help tests compare strings with a checked-in
 * file or look for fragments in them. The list tests work on the process-wide PropertyDescriptor
 * registry: the fixture rebuilds it, a test adds descriptors of its own, and printSettingsList
 * then walks the result. A test that adds descriptors must therefore use the fixture, or later
 * lists change.
 */
#include "standalone/Usage.h"

#include "renderer/api/LibVersion.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/ExpectedText.h"
#include "tests/support/TextLines.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Property = Abstract::Settings::Property;

// Initialising a namespace-scope variable registers the environment before main runs the tests.
// GoogleTest owns the object from then on, so nothing here deletes it.
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

using Testing::linesOf;

// The help text, checked in as it is printed.
std::string expectedUsage() {
    return Testing::expectedText("standalone/expected/Usage.txt");
}

TEST(UsageTest, TheHelpTextIsExact) {
    EXPECT_TRUE(Testing::matchesExpectedText(usageText(), "standalone/expected/Usage.txt"));
    // A second check that does not depend on the file: adding a line to both the text and the
    // expected file still fails here.
    EXPECT_EQ(linesOf(usageText()).size(), 37u);
}

TEST(UsageTest, TheDistributedRenderingHelpNamesEveryOption) {
    std::string const text = drHelpText();
    // The placeholders are part of the match. The space after "-drSlave" matters too: "-drSlaves
    // <a,b,...>" cannot satisfy the search for "-drSlave <address>".
    for (char const* const option : {"-drSlaves <a,b,...>", "-drDiscover <network/prefix>", "-drSaveFolder <dir>",
                                     "-drSlave <address>"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(std::string(usageText()).find("-dr"), std::string::npos) << "the usage text stays as it was";
}

TEST(UsageTest, TheBannerComesBeforeTheHelp) {
    std::ostringstream out;
    printUsage(out);
    std::string const text = out.str();
    std::vector<std::string> const lines = linesOf(text);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], std::string("Tessra Renderer - Standalone, version: ") + coreLibVersion());
    // regex_match must cover the whole line. The day takes two characters, the first of which may
    // be a space, so day 5 appears as " 5" and day 15 as "15".
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("BUILD_DATE: [A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d, "
                                                      "internal color space: Wide RGB")))
        << lines[2];
    std::string const defines = "Defines: ";
    // Everything after the first "Defines: " must equal the help text exactly, so a define name
    // printed between the label and the help would fail the comparison.
    std::size_t const start = text.find(defines);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(text.substr(start + defines.size()), expectedUsage());
}

class SettingsListTest : public ::testing::Test {
protected:
    // The registry as the application leaves it: the built-in settings, then its own.
    void SetUp() override {
        // Runs on both sides of a test because a leftover descriptor would alter later lists; the
        // one of type NONE below would even make them throw.
        PropertyDescriptor::shutdown();
        PropertyDescriptor::init();
    }
    void TearDown() override {
        PropertyDescriptor::shutdown();
        PropertyDescriptor::init();
    }

    static std::vector<std::string> list() {
        std::ostringstream out;
        printSettingsList(out);
        return linesOf(out.str());
    }
};

TEST_F(SettingsListTest, ListsEverySettingWithTypeDefaultAndLimits) {
    // Static storage keeps the addresses given to addDescriptor valid after the test body ends,
    // while TearDown shuts the registry down. The rows vary the type and the limits: both, none,
    // or a maximum alone.
    static PropertyDescriptor const own[] = {
        {PropertyType::FLOAT, 9201, "test.tiny", Property::makeFloat(0.5f), Property::makeFloat(1e-5f),
         Property::makeFloat(1234567.f), nullptr},
        {PropertyType::VEC3, 9202, "test.vector", Property::makeVec3(0.25f, -1.f, 3e7f), Property(), Property(), nullptr},
        {PropertyType::BOOL, 9203, "renderstamp.use", Property::makeBool(true), Property(), Property(), nullptr},
        {PropertyType::STR, 9204, "renderStamp", Property::makeStr("Tessra %vp | time %rt"), Property(), Property(),
         nullptr},
        {PropertyType::INT, 9205, "test.unbounded", Property::makeInt(-2), Property(), Property::makeInt(4), nullptr},
    };
    for (PropertyDescriptor const& descriptor : own) {
        PropertyDescriptor::addDescriptor(&descriptor);
    }
    std::vector<std::string> const lines = list();
    // One line for each descriptor, plus the title.
    ASSERT_EQ(int(lines.size()), PropertyDescriptor::descriptorsCount() + 1);
    EXPECT_EQ(lines[0], "Tessra Renderer Standalone - list of parameters:");

    // Descriptors are listed in the order they were added, so these five come last.
    std::vector<std::string> const last(lines.end() - 5, lines.end());
    // An empty Property as a limit leaves that limit out. Floats keep six significant digits, so
    // 1234567 prints as 1.23457e+06. Type names are padded to six characters, followed by one
    // space.
    EXPECT_EQ(last, (std::vector<std::string>{
                        "float  test.tiny  (def: 0.5, min: 1e-05, max: 1.23457e+06)",
                        "vec3   test.vector  (def: 0.25 -1 3e+07)",
                        "bool   renderstamp.use  (def: true)",
                        "string renderStamp  (def: Tessra %vp | time %rt)",
                        "int    test.unbounded  (def: -2, max: 4)",
                    }));
    // Built-in settings are searched for anywhere, so their position is not fixed here. An integer
    // limit prints in full, without an exponent.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "int    image.width  (def: 640, min: 1, max: 10000000)"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "float  shading.maxSampleIntensity  (def: 20, min: 0, max: 99999)"),
              lines.end());

    // Every line of the list has the form of its type.
    std::regex const form("(int    |float  |bool   |vec3   |string )[^ ]+  \\(def: .*\\)");
    // Starts at 1 to skip the title, which does not have this form.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], form)) << lines[i];
    }
}

TEST_F(SettingsListTest, ASettingOfNoKnownTypeStopsTheList) {
    static PropertyDescriptor const broken{PropertyType::NONE, 9301, "test.broken", Property(), Property(), Property(),
                                           nullptr};
    PropertyDescriptor::addDescriptor(&broken);
    std::ostringstream out;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(Testing::messageOf([&] { printSettingsList(out); }).rfind("STOP@", 0), 0u);
    // What was printed before the throw stays in the stream: the title plus a line for each
    // descriptor except the broken one, 1 + (N - 1) = N.
    EXPECT_EQ(int(linesOf(out.str()).size()), PropertyDescriptor::descriptorsCount());
}

} // namespace
} // namespace Tessra
