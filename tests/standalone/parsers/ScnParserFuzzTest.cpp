/*
 * Checks that the scene reader survives damaged input. The sample scene, settings file and
 * material library are first parsed through SceneRun, which proves them valid, and then joined
 * into one input for the fuzz harness. From there fuzzReader damages either the scene or the
 * library, and a callback rebuilds the whole input around each damaged text before the harness
 * reads it. A last test replays the stored corpus through the same harness entry.
 */
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/VirtualFolder.h"
#include "tests/standalone/parsers/SceneRun.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FuzzHarness.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Tessra {
namespace {

// Both environments are registered during static initialisation, since googletest wants them
// before the tests start. It owns the objects, sets them up in the order they were registered and
// tears them down in reverse.
static auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

using Testing::FuzzInput;
using Testing::SceneRun;

// SCENE refers to both names: 'Grey' from its environment and 'Bricks' from a render element.
// Renaming one here breaks those references.
constexpr char const* LIBRARY =
    "<mtlLib>"
    "<mapDefinition name='Bricks'><map class='checker'><size>2</size></map></mapDefinition>"
    "<mapDefinition name='Grey'>0.5 0.5 0.5</mapDefinition>"
    "</mtlLib>";

// It declares five render elements, the number the test asserts, so adding or removing one means
// changing that count too.
constexpr char const* SCENE =
    "<scene>"
    "<confFile>scene.conf</confFile>"
    "<mtlLib>lib.xml</mtlLib>"
    "<environment>0.1 0.2 0.3<map class='reference'>Grey</map></environment>"
    "<sun><color>1 1 1</color><dirTo>0 1 1</dirTo><sizeMult>2</sizeMult><visibleDirect>0</visibleDirect></sun>"
    "<camera class='perspective'><fov>45</fov><origin><animatedXyz samples='2'><sample>0 0 0</sample>"
    "<sample>1 0 0</sample></animatedXyz></origin><target>0 1 0</target><roll>0 0 1</roll><fstop>4</fstop>"
    "<region><startX>0</startX><startY>0</startY><endX>1</endX><endY>1</endY></region>"
    "<bokehPolygonal><blades>6</blades><rotation>10</rotation></bokehPolygonal></camera>"
    "<renderElement class='zDepth' instanceName='z'><minimalT>0</minimalT><maximalT>10</maximalT></renderElement>"
    "<renderElement class='components' instanceName='c'><componentName>diffuseDirect</componentName>"
    "</renderElement>"
    "<renderElement class='texmap' instanceName='t'><map class='reference'>Bricks</map></renderElement>"
    "<renderElement class='texmap' instanceName='s'>1 0 0</renderElement>"
    "<renderElement class='id' instanceName='i'>Instance</renderElement>"
    "<renderSelected><included>Box</included></renderSelected>"
    "</scene>";

constexpr char const* CONF = "int image.width = 320\n";

// The scene with its settings file and its library, laid out as the harness reads one input.
std::string folderOf(std::string const& scene, std::string const& library) {
    // The scene comes first without a mark. Each further file is a mark, its name up to the line
    // end, then its text.
    return scene + Fuzzing::FILE_MARK + "scene.conf\n" + CONF + Fuzzing::FILE_MARK + "lib.xml\n" + library;
}

// The input is made from a pointer and a length. In bytesOf(SCENE) the argument is a temporary
// string, which lives until the whole fuzzReader call has returned.
FuzzInput bytesOf(std::string const& text) {
    return FuzzInput(reinterpret_cast<std::uint8_t const*>(text.data()), text.size());
}

// The scene and the library are each damaged while the other stays whole.
TEST(ScnParserFuzzTest, DamagedScenesAndLibrariesFailCleanly) {
    {
        // If the undamaged sample failed early, the damaged ones would fail at the same place and
        // never reach the later parsing code.
        SceneRun run;
        run.withCore();
        run.addFile("scene.conf", CONF);
        run.addFile("lib.xml", LIBRARY);
        ASSERT_EQ("", run.parse(SCENE));
        ASSERT_EQ(5, run.context.renderElements.size());
    }
    std::string const valid = folderOf(SCENE, LIBRARY);
    ASSERT_TRUE(Fuzzing::Scene::read(bytesOf(valid)));
    // Only the scene bytes vary here; the settings file and the library are added whole, so
    // references into them can still resolve.
    long long const scenes = Testing::fuzzReader(bytesOf(SCENE), [](FuzzInput const bytes) {
        std::string const folder = folderOf(std::string(bytes.begin(), bytes.end()), LIBRARY);
        Fuzzing::Scene::read(bytesOf(folder));
    });
    // The count has to exceed the length of the text, so a run that tried just a few variants
    // fails.
    EXPECT_GT(scenes, static_cast<long long>(std::string(SCENE).size()));
    long long const libraries = Testing::fuzzReader(bytesOf(LIBRARY), [](FuzzInput const bytes) {
        std::string const folder = folderOf(SCENE, std::string(bytes.begin(), bytes.end()));
        Fuzzing::Scene::read(bytesOf(folder));
    });
    EXPECT_GT(libraries, static_cast<long long>(std::string(LIBRARY).size()));
}

TEST(ScnParserFuzzTest, CorpusReadsCleanly) {
    Testing::replayCorpus("Scene", Fuzzing::Scene::read);
}

} // namespace
} // namespace Tessra
