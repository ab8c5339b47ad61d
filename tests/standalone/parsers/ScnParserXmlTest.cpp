/*
 * Parses small scene files held in memory and checks what the parser leaves in the scene, the
 * settings, the logger and the exception message. Each case builds a fresh SceneRun, adds the
 * files the scene names, and then parses; an empty message means success. A fresh run matters
 * because a parse fills the scene and context it is given, and later checks would otherwise see
 * the results of earlier ones. Failing cases compare the message and also look at what was or was
 * not changed before the failure.
 */
#include "renderer/scene/Sun.h"
#include "standalone/parsers/ScnParserXml.h"
#include "tests/standalone/parsers/SceneRun.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra {
namespace {

// Registered before the tests start, as googletest requires, and owned by it from then on. The
// library is set up before the settings registry.
static auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);

using Testing::PLAIN_CAMERA;
using Testing::SceneRun;

bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

TEST(ScnParserXmlTest, DocumentFaultsNameTheSceneFile) {
    struct Row {
        char const* text;
        char const* message;
    };
    // Two root elements and an empty text both get the message about the single root, not the one
    // about malformed XML. The rows with an empty camera expect the fault among the scene's own
    // children, so those are checked before the content of the camera.
    Row const rows[] = {
        {"<scene><camera class='perspective'>",
         "Fatal error in XML-Scene file: 'scene.scn': Input XML is not well formed"},
        {"<scn/>", "Fatal error in XML-Scene file: 'scene.scn': Input XML must contain a single root element called "
                   "'scene'"},
        {"<scene/><scene/>", "Input XML must contain a single root element called 'scene'"},
        {"", "Input XML must contain a single root element called 'scene'"},
        {"<scene/>",
         "Missing mandatory child element(s) 'camera': required at least 1 element, but only 0 are present"},
        {"<scene a='1'><camera class='spherical'><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll>"
         "</camera></scene>",
         "Element cannot have attributes"},
        {"<scene><sun/><sun/><camera/></scene>", "Too many child elements of type 'sun'"},
        {"<scene><camera/><lights/></scene>", "Unknown child element: 'lights'"},
    };
    for (Row const& row : rows) {
        SceneRun run;
        std::string const message = run.parse(row.text);
        // A successful parse returns an empty string, which contains none of these messages, so
        // this check also proves that the parse failed.
        EXPECT_TRUE(contains(message, row.message)) << row.text << "\n" << message;
        EXPECT_TRUE(contains(message, "scene.scn")) << message;
        EXPECT_FALSE(run.scene.sun.active);
    }
}

TEST(ScnParserXmlTest, ASceneWithOnlyACameraChangesNothingElse) {
    SceneRun run;
    // The camera is the one mandatory child, so this is the smallest scene that parses. The checks
    // below then show what every optional element leaves alone when it is absent.
    ASSERT_EQ("", run.parseScene(PLAIN_CAMERA));
    EXPECT_FALSE(run.scene.sun.active);
    EXPECT_FALSE(run.scene.background.map);
    EXPECT_EQ(nullptr, run.scene.getGlobalMedium());
    EXPECT_TRUE(run.settings.values().empty());
    EXPECT_EQ(0, run.context.renderElements.size());
    EXPECT_EQ(0, run.scene.numGeomGroups());
    EXPECT_TRUE(run.logger.lines().empty());
}

// The scene keeps the file system its files were read through, so that an export can copy them.
TEST(ScnParserXmlTest, TheSceneKeepsItsFileSystem) {
    SceneRun run;
    run.addFile("textures/wood.png", "grain");
    ASSERT_EQ("", run.parseScene(PLAIN_CAMERA));
    ASSERT_TRUE(run.scene.fileSystem);
    EXPECT_TRUE(run.scene.fileSystem->fileExists(FilePath(String("textures/wood.png"))));
}

// Configuration files are read first, whatever their place in the file: a library that fails to
// load after them finds their settings already set.
TEST(ScnParserXmlTest, ConfigurationFilesComeFirstAndMayNotSetOutputPaths) {
    SceneRun run;
    // Of the five lines, the first is applied, three are refused with a warning and one is not a
    // setting at all. The refused line in capitals is reported as 'gi.rcache.file', so names are
    // matched whatever their case. The last line stands after the bad one to show that reading
    // goes on.
    run.addFile("scene.conf", "int image.width = 800\n"
                              "string system.sceneReportFile = \"/home/user/report.xml\"\n"
                              "not a setting\n"
                              "STRING GI.RCACHE.FILE = \"/home/user/.bashrc\"\n"
                              "bool gi.rcache.save = true\n");
    // The library stands before the configuration file in the text, and its failure ends the
    // parse. A width of 800 can therefore only be there if the configuration was read first.
    std::string const message = run.parseScene("<geometryGroup/><mtlLib>missing.xml</mtlLib>"
                                               "<confFile>scene.conf</confFile>" +
                                               std::string(PLAIN_CAMERA));
    EXPECT_EQ("Fatal error in mtl-XML file: 'missing.xml': File does not exist/is not accessible", message);
    EXPECT_EQ(800, run.settings.property(SettingId::ImageWidth).getInt());
    EXPECT_EQ(0u, run.settings.values().count(SettingId::SystemSceneReportFile));
    EXPECT_EQ(0u, run.settings.values().count(SettingId::GiRcacheFile));
    // A switch that makes the renderer write a file is refused like a path.
    EXPECT_EQ(0u, run.settings.values().count(SettingId::GiRcacheSave));

    // Each logged line is counted either as a scene warning or as something else. The two totals,
    // 3 and 1, thus account for the whole log, and an unexpected extra message breaks one of them.
    int warnings = 0;
    int lineErrors = 0;
    for (std::string const& text : run.logger.lines()) {
        if (contains(text, "Warning in XML-Scene file: 'scene.scn': ")) {
            ++warnings;
            EXPECT_TRUE(contains(text, "system.sceneReportFile") || contains(text, "gi.rcache.file") ||
                        contains(text, "'gi.rcache.save', which makes the renderer write a file"))
                << text;
        } else {
            ++lineErrors;
        }
    }
    EXPECT_EQ(3, warnings);
    // The bad line is the reader's to report; the lines after it are still read.
    EXPECT_EQ(1, lineErrors);
}

// A scene written in UTF-8 without a byte-order mark names its files in UTF-8: they are found, with
// or without an XML declaration saying so.
TEST(ScnParserXmlTest, ScenesWithoutAByteOrderMarkAreUtf8) {
    // The loop variable is a std::string, so the declaration can be joined to the literals with +.
    for (std::string const declaration : {"", "<?xml version=\"1.0\" encoding=\"utf-8\"?>"}) {
        SceneRun run;
        // The two escaped bytes are one accented letter in UTF-8. Read in a single-byte encoding
        // they would become two letters, and the file would not be found. The second escape ends
        // at 'g' because that is no hexadecimal digit; a letter from a to f there would be taken
        // into it.
        run.addFile("r\xC3\xA9glages.conf", "int image.width = 321\n");
        EXPECT_EQ("", run.parse(declaration + "<scene><confFile>r\xC3\xA9glages.conf</confFile>" +
                                PLAIN_CAMERA + "</scene>"))
            << declaration;
        EXPECT_EQ(321, run.settings.property(SettingId::ImageWidth).getInt()) << declaration;
    }
}

TEST(ScnParserXmlTest, AConfigurationFileThatCannotBeOpenedEndsTheParse) {
    SceneRun run;
    // Unlike a bad line inside the file, which is logged and passed over, a missing file raises an
    // exception.
    std::string const message = run.parseScene("<confFile>none.conf</confFile>" + std::string(PLAIN_CAMERA));
    EXPECT_TRUE(contains(message, "none.conf")) << message;
}

TEST(ScnParserXmlTest, SunDirectionIsNormalisedAndFlagsReadAsWords) {
    SceneRun run;
    // The direction 0 0 5 has length 5 and becomes 0 0 1. The three flags cover a word in capitals
    // and both digits. The textured flag is left out, so the sun must stay untextured and its
    // texture empty.
    ASSERT_EQ("", run.parseScene("<sun><color>1 0.5 0.25</color><dirTo>0 0 5</dirTo><sizeMult>2</sizeMult>"
                                 "<visibleDirect>TRUE</visibleDirect><visibleReflect>0</visibleReflect>"
                                 "<visibleRefract>1</visibleRefract></sun>" +
                                 std::string(PLAIN_CAMERA)));
    Sun const& sun = run.scene.sun;
    EXPECT_TRUE(sun.active);
    EXPECT_EQ(0.f, sun.dirTo.x);
    EXPECT_EQ(1.f, sun.dirTo.z);
    EXPECT_EQ(0.25f, sun.color.b);
    EXPECT_EQ(2.f, sun.sizeMult);
    EXPECT_TRUE(sun.visibleDirect);
    EXPECT_FALSE(sun.visibleReflect);
    EXPECT_TRUE(sun.visibleRefract);
    EXPECT_FALSE(sun.textured);
    EXPECT_EQ(0, sun.texture.pixelCount());
}

TEST(ScnParserXmlTest, BadSunsFailValidation) {
    struct Row {
        char const* sun;
        char const* message;
    };
    // A zero vector has no direction to normalise, and "Yes" is not among the accepted flag words.
    // The messages are fragments, and for the first row just the element's name is expected.
    Row const rows[] = {
        {"<sun><color>1 1 1</color><dirTo>0 0 0</dirTo></sun>", "dirTo"},
        {"<sun><color>1 1 1</color><dirTo>0 0 1</dirTo><visibleDirect>Yes</visibleDirect></sun>",
         "Element value mismatch"},
        {"<sun><dirTo>0 0 1</dirTo></sun>", "Missing mandatory child element(s) 'color'"},
        {"<sun on='1'><color>1 1 1</color><dirTo>0 0 1</dirTo></sun>", "Element cannot have attributes"},
    };
    for (Row const& row : rows) {
        SceneRun run;
        std::string const message = run.parseScene(row.sun + std::string(PLAIN_CAMERA));
        EXPECT_TRUE(contains(message, row.message)) << row.sun << "\n" << message;
        // The sun must not become active when its element is rejected, even if other parts of it
        // were valid.
        EXPECT_FALSE(run.scene.sun.active) << row.sun;
    }
}

TEST(ScnParserXmlTest, ATexturedSunGetsItsDiscTexture) {
    SceneRun run;
    std::string const message = run.parseScene(
        "<sun><color>1 1 1</color><dirTo>0 1 1</dirTo><textured>true</textured></sun>" + std::string(PLAIN_CAMERA));
    ASSERT_EQ("", message);
    Sun const& sun = run.scene.sun;
    ASSERT_TRUE(sun.textured);
    // The disc texture is 200 by 200, so 40000 pixels, and (100, 100) lies at its middle, where
    // the disc must have some light.
    ASSERT_EQ(200 * 200, sun.texture.pixelCount());
    EXPECT_GT(sun.texture(100, 100).r, 0.f);
}

TEST(ScnParserXmlTest, EnvironmentGlobalMediumAndRenderSelection) {
    SceneRun run;
    ASSERT_EQ("", run.parseScene("<renderSelected><excluded>Box</excluded><excluded>box</excluded></renderSelected>"
                                 "<environment>0.1 0.2 0.3</environment>" +
                                 std::string(PLAIN_CAMERA)));
    EXPECT_FLOAT_EQ(0.2f, run.scene.background.color.g);
    // The scene text never names this flag; it is expected to be set once a render selection is
    // given.
    EXPECT_TRUE(run.scene.blackOutsideMask);
    // "Box" and "box" are two nodes.
    EXPECT_EQ(3u, run.context.nodeNaming.getId(String("new")));

    // A second run is used because the first one's scene and context are already filled. The
    // medium is read by the material parser, so the message speaks of an mtl-XML file although it
    // names the scene file.
    SceneRun medium;
    EXPECT_EQ("Fatal error in mtl-XML file: 'scene.scn': XML material definition is empty",
              medium.parseScene("<globalMedium/>" + std::string(PLAIN_CAMERA)));
}

TEST(ScnParserXmlTest, RenderSelectionNeedsOneKindOfList) {
    SceneRun run;
    // Both kinds of list are given here; the same message also covers a selection with neither.
    std::string const message = run.parseScene(
        "<renderSelected><included>a</included><excluded>b</excluded></renderSelected>" + std::string(PLAIN_CAMERA));
    EXPECT_TRUE(contains(
        message, "Must have either 'included' or 'excluded' nodes - but not both at the same time or neither."))
        << message;
}

} // namespace
} // namespace Tessra
