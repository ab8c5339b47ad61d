/*
 * Feeds settings text to the parser, as single lines, files and streams, and checks what reaches
 * the settings and what is reported. A line gives a type, a setting, an equals sign and a value;
 * an accepted value lands in a map of settings that the test reads back. The registry environment
 * is in place before the first test runs. A refused line makes parseLine return false; parseFile
 * throws at it, or with LogErrors hands the error to the logger, if there is one, and goes on.
 * Messages are compared whole, so their wording is tested too.
 */
#include "base/common/Exception.h"
#include "base/io/MemoryInputStream.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/settings/ConfParser.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessra;
using Tessra::Testing::MapSettings;
using Tessra::Testing::RecordingLogger;
using Tessra::Testing::TemporaryFolder;
using Tessra::Testing::writeFile;
using Property = Abstract::Settings::Property;

// Registered during static initialisation, before the tests are run; GoogleTest then sets the
// environment up ahead of the first test and tears it down after the last. GoogleTest owns the
// object, so it must not be deleted here.
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Tessra::Testing::BuiltinSettingsRegistry);

namespace {

std::string utf8(String const& text) {
    return String::toNative(text).cStr();
}

using Tessra::Testing::messageOf;

// The full stop after the message is added here, so the tables give it without one. The line is
// quoted as it stands in the file, blanks at both ends included, but without its line ending.
std::string lineError(std::string const& file, int line, std::string const& message, std::string const& whole) {
    return "Error in .conf file '" + file + "' (line " + std::to_string(line) + ") : " + message +
           ".\n Whole line : " + whole;
}

} // namespace

TEST(ConfReaderTest, AcceptedLinesSetTheirValues) {
    struct Case {
        char const* line;
        SettingId id;
        Property value;
    };
    // A blank is needed before the equals sign but not after it: '=802' is read, while
    // 'image.width=800' is refused further down. The type word and the setting's name ignore case.
    // An unquoted string ends at the first blank, so 'plain rest' gives 'plain'; in quotes a
    // backslash lets a quote mark stand inside the text, while the unquoted path keeps its
    // backslashes. An enumerated name is matched beyond its first word: 'Tent' is 2 and 'Symmetric
    // Tent' is 4.
    Case const cases[] = {
        {"int image.width = 800", SettingId::ImageWidth, Property::makeInt(800)},
        {"INT Image.WIDTH = 801", SettingId::ImageWidth, Property::makeInt(801)},
        {"int image.width =802", SettingId::ImageWidth, Property::makeInt(802)},
        {"\t int image.width\t=\t803 and a remark  ", SettingId::ImageWidth, Property::makeInt(803)},
        // A number is read up to the first character that cannot continue it; the rest of the line
        // is ignored.
        {"int image.width = 40px", SettingId::ImageWidth, Property::makeInt(40)},
        {"int image.width = 20.5", SettingId::ImageWidth, Property::makeInt(20)},
        {"int image.width = 7e3", SettingId::ImageWidth, Property::makeInt(7)},
        {"float geometry.maxNormalDiff = 0.5rad", SettingId::GeometryMaxNormalDiff, Property::makeFloat(0.5f)},
        {"vec3 shading.exitColor = 1 2 3 4", SettingId::ShadingExitColor, Property::makeVec3(1.f, 2.f, 3.f)},
        {"int system.numThreads = -7", SettingId::SystemNumThreads, Property::makeInt(-7)},
        {"float geometry.maxNormalDiff = 1.5e-1", SettingId::GeometryMaxNormalDiff, Property::makeFloat(0.15f)},
        {"float geometry.maxNormalDiff = 2", SettingId::GeometryMaxNormalDiff, Property::makeFloat(2.f)},
        {"bool system.exportTgeo = false", SettingId::SystemExportTgeo, Property::makeBool(false)},
        {"Bool system.exportTgeo = true", SettingId::SystemExportTgeo, Property::makeBool(true)},
        {"vec3 shading.exitColor = 0.5 1 -2", SettingId::ShadingExitColor, Property::makeVec3(0.5f, 1.f, -2.f)},
        {"  Vec3 shading.exitColor      = 0 0 0", SettingId::ShadingExitColor, Property::makeVec3(0.f, 0.f, 0.f)},
        {"string system.sceneExportPath = plain rest", SettingId::SystemSceneExportPath, Property::makeStr("plain")},
        {"string system.sceneExportPath = \"a \\\"b\\\" c\" rest", SettingId::SystemSceneExportPath,
         Property::makeStr("a \"b\" c")},
        {"string system.sceneExportPath = C:\\dir\\", SettingId::SystemSceneExportPath, Property::makeStr("C:\\dir\\")},
        {"string system.sceneExportPath =", SettingId::SystemSceneExportPath, Property::makeStr("")},
        {"string system.sceneExportPath = \"\"", SettingId::SystemSceneExportPath, Property::makeStr("")},
        // Enumerated settings: by name (any case, blanks inside) or number, whatever the type word.
        {"int image.prefilter.type = Tent", SettingId::ImagePrefilterType, Property::makeInt(2)},
        {"int image.prefilter.type = 3", SettingId::ImagePrefilterType, Property::makeInt(3)},
        {"string image.prefilter.type = box", SettingId::ImagePrefilterType, Property::makeInt(1)},
        {"int image.prefilter.type = Symmetric Tent", SettingId::ImagePrefilterType, Property::makeInt(4)},
        {"word image.prefilter.type = None", SettingId::ImagePrefilterType, Property::makeInt(0)},
        {"int shading.renderEngine = 1", SettingId::ShadingRenderEngine, Property::makeInt(1)},
        {"int shading.renderEngine = 0 and a remark", SettingId::ShadingRenderEngine, Property::makeInt(0)},
        {"int image.prefilter.type = 2abc", SettingId::ImagePrefilterType, Property::makeInt(2)},
        {"int image.prefilter.type = +3", SettingId::ImagePrefilterType, Property::makeInt(3)},
        {"int shading.renderEngine = 1e9", SettingId::ShadingRenderEngine, Property::makeInt(1)},
        {"int shading.renderEngine = 1,5", SettingId::ShadingRenderEngine, Property::makeInt(1)},
        {"int shading.renderEngine = 0x10", SettingId::ShadingRenderEngine, Property::makeInt(0)},
        {"int system.threadPriority = High", SettingId::SystemThreadPriority, Property::makeInt(2)},
        {"int system.threadPriority = -1", SettingId::SystemThreadPriority, Property::makeInt(-1)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        // New settings for each line, so a size of one shows that the line set its own setting and
        // no other.
        MapSettings settings;
        ConfParser parser;
        EXPECT_TRUE(parser.parseLine(c.line, &settings));
        ASSERT_EQ(settings.values().size(), 1u);
        EXPECT_EQ(settings.values().begin()->first, c.id);
        Property const& got = settings.values().begin()->second;
        // The type comes from the setting and not from the type word: 'string image.prefilter.type
        // = box' has to store the int 1.
        EXPECT_EQ(got.type, c.value.type);
        EXPECT_TRUE(got == c.value);
        if (c.value.type == PropertyType::STR) {
            EXPECT_EQ(utf8(got), utf8(c.value));
        }
    }
}

TEST(ConfReaderTest, SkippedLinesSetNothing) {
    // The remark sign also works after blanks, and vertical tab and form feed count as blanks. A
    // line with nothing to set is a success, not a failure.
    for (char const* line : {"", "   ", "\t\r\v\f", "# int image.width = 800", "   #int image.width = 800"}) {
        MapSettings settings;
        ConfParser parser;
        EXPECT_TRUE(parser.parseLine(line, &settings));
        EXPECT_TRUE(settings.values().empty());
    }
}

// Every rejected line, as the fourth line of a file after a remark and two blank lines: the error
// names the file and the line, and for a value the setting and what it allows.
TEST(ConfReaderTest, RejectedLinesReportTheirErrorAndLineNumber) {
    // The message is the part between the line number and the quoted line; lineError adds the
    // rest.
    struct Case {
        char const* line;
        char const* message;
    };
    // A value can fail in different ways. 'wide' is no number and 99999999999 does not fit in an
    // int, and both bring the declaration error with the allowed range, while 0 is read well but
    // lies below the minimum of 1 and is out of range. An enumerated setting whose value cannot be
    // read reports the type word instead, in lower case, even for a number that is too large. The
    // type word ignores case, yet 'True' is refused as a boolean.
    Case const cases[] = {
        {"int image.width=800", "Missing '='"},
        {"  int image.width 800  ", "Missing '='"},
        {"int image.width", "Missing '='"},
        {"image.width", "Missing '='"},
        {"int image.widht = 800", "Unknown property"},
        {"integer image.width = 800", "Unknown type: integer"},
        {"STRING? image.width = 800", "Unknown type: string?"},
        {"int image.width = wide", "invalid value declaration for image.width; required: int, Between 1 and 10000000"},
        {"int image.width = 99999999999",
         "invalid value declaration for image.width; required: int, Between 1 and 10000000"},
        {"int image.width = x20", "invalid value declaration for image.width; required: int, Between 1 and 10000000"},
        {"float geometry.maxNormalDiff = .",
         "invalid value declaration for geometry.maxNormalDiff; required: float, Between 0.001 and 2"},
        {"vec3 shading.exitColor = 1 2", "invalid value declaration for shading.exitColor; required: vec3"},
        {"vec3 shading.exitColor = 1 2 z", "invalid value declaration for shading.exitColor; required: vec3"},
        {"bool system.exportTgeo =", "incomplete line"},
        {"bool system.exportTgeo = True", "boolean needs to be 'true' or 'false'"},
        {"bool system.exportTgeo = 1", "boolean needs to be 'true' or 'false'"},
        // An enumerated setting's value that is neither a number nor a name: the type word is named.
        {"int image.prefilter.type = Triangle", "Unknown type: int"},
        {"String image.prefilter.type = Triangle", "Unknown type: string"},
        {"int shading.renderEngine = 12345678901", "Unknown type: int"},
        {"int shading.renderEngine =", "Unknown type: int"},
        {"int system.threadPriority = 9", "The value of system.threadPriority is out of range"},
        {"string system.sceneExportPath = \"open", "Incorrectly escaped string"},
        // The host's refusals: out of range or of another type.
        {"int image.width = 0", "The value of image.width is out of range"},
        {"int progressive.passLimit = -1", "The value of progressive.passLimit is out of range"},
        {"float image.width = 800", "Property image.width is float, not int"},
    };
    TemporaryFolder dir;
    std::string const path = dir.file("bad.conf");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        // Both kinds of line ending are mixed, and the skipped lines still count, which makes the
        // bad line number 4. The good line after it shows whether reading went on: image.height is
        // 300 or not set at all.
        writeFile(path, std::string("# remark\r\n\r\n   \n") + c.line + "\nint image.height = 300\n");
        std::string const expected = lineError(path, 4, c.message, c.line);

        MapSettings thrown;
        EXPECT_EQ(messageOf([&] { ConfParser().parseFile(dir.filePath("bad.conf"), &thrown, {}, nullptr); }), expected);
        EXPECT_EQ(thrown.values().count(SettingId::ImageHeight), 0u);

        MapSettings logged;
        RecordingLogger logger;
        // With LogErrors the text that was thrown above goes to the logger, and the loop carries
        // on to the next line.
        ConfParser().parseFile(dir.filePath("bad.conf"), &logged, ConfParserFlag::LogErrors, &logger);
        std::vector<LogMessage> const messages = logger.messages();
        ASSERT_EQ(messages.size(), 1u);
        LogMessage const& message = messages[0];
        EXPECT_EQ(message.type(), LogMessage::Type::Error);
        EXPECT_EQ(message.id(), -2);
        EXPECT_EQ(utf8(message.text()), expected);
        EXPECT_TRUE(message.details().isEmpty());
        EXPECT_EQ(logged.property(SettingId::ImageHeight).getInt(), 300);

        // parseLine reports a refusal through its return value; the settings are used again
        // because their content no longer matters.
        EXPECT_FALSE(ConfParser().parseLine(c.line, &logged));
    }
}

// The text after a value that was set is named in a warning of its line, through the logger; a
// value that takes the whole text, and a line that was refused, warn of nothing.
TEST(ConfReaderTest, TextIgnoredAfterAValueIsNamedInAWarning) {
    struct Case {
        char const* line;
        char const* name;
        // Nothing when no warning is expected.
        char const* ignored;
    };
    // The ignored text starts where the value stopped, less the blanks before it: 20.5 read as an
    // int stops at the point and leaves '.5  # half'. A remark sign after a value is therefore
    // ordinary ignored text and is warned about. Blanks alone, as after 800, bring no warning, and
    // '3 Parabolic' counts as the number 3 with a rest, not as a name.
    Case const cases[] = {
        {"int image.width = 40px", "image.width", "px"},
        {"int image.width = 20.5  # half", "image.width", ".5  # half"},
        {"float geometry.maxNormalDiff = 1.5e-1x", "geometry.maxNormalDiff", "x"},
        {"vec3 shading.exitColor = 1 2 3 4", "shading.exitColor", "4"},
        {"bool system.exportTgeo = true false", "system.exportTgeo", "false"},
        {"string system.sceneExportPath = \"a b\" c", "system.sceneExportPath", "c"},
        {"int shading.renderEngine = 2abc", "shading.renderEngine", "abc"},
        {"int image.prefilter.type = 3 Parabolic", "image.prefilter.type", "Parabolic"},
        {"int image.width = 800   ", "image.width", nullptr},
        {"int image.prefilter.type = Symmetric Tent", "image.prefilter.type", nullptr},
        {"string system.sceneExportPath = \"a b\"", "system.sceneExportPath", nullptr},
        // Refused by the host: the line's error alone.
        {"int image.width = 0px", "image.width", nullptr},
    };
    TemporaryFolder dir;
    std::string const path = dir.file("rest.conf");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        writeFile(path, std::string("# remark\n") + c.line + "\n");
        MapSettings settings;
        RecordingLogger logger;
        ConfParser().parseFile(dir.filePath("rest.conf"), &settings, ConfParserFlag::LogErrors, &logger);
        std::vector<std::string> const lines = logger.lines();
        if (c.ignored == nullptr) {
            // Counts warnings and not lines, because the refused line still logs its error.
            EXPECT_EQ(logger.count(LogMessage::Type::Warning), 0) << ::testing::PrintToString(lines);
            continue;
        }
        EXPECT_EQ(settings.values().size(), 1u);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(logger.types()[0], LogMessage::Type::Warning);
        EXPECT_EQ(lines[0], "Warning in .conf file '" + path + "' (line 2) : the text '" + c.ignored +
                                "' after the value of " + c.name + " is ignored.\n Whole line : " + c.line);
    }

    // A line read alone has no logger to tell, and is read all the same.
    MapSettings alone;
    // Ignored text does not make the line a failure: 40 is stored and true returned.
    EXPECT_TRUE(ConfParser().parseLine("int image.width = 40px", &alone));
    EXPECT_EQ(alone.property(SettingId::ImageWidth).getInt(), 40);
}

TEST(ConfReaderTest, LineLoopKeepsEarlierValuesAndGoesOnOnlyWhenLogging) {
    TemporaryFolder dir;
    // The bad line stands between two good ones: the width shows that values set before an error
    // are kept, the height whether reading went on.
    writeFile(dir.file("three.conf"), "int image.width = 800\nint image.depth = 3\nint image.height = 600\n");
    FilePath const path = dir.filePath("three.conf");
    std::string const error = lineError(dir.file("three.conf"), 2, "Unknown property", "int image.depth = 3");

    MapSettings stopped;
    EXPECT_EQ(messageOf([&] { ConfParser().parseFile(path, &stopped, {}, nullptr); }), error);
    EXPECT_EQ(stopped.property(SettingId::ImageWidth).getInt(), 800);
    EXPECT_EQ(stopped.values().count(SettingId::ImageHeight), 0u);

    MapSettings silent;
    // The flag decides whether reading goes on; with a null logger the error is dropped without a
    // message.
    ConfParser().parseFile(path, &silent, ConfParserFlag::LogErrors, nullptr);
    EXPECT_EQ(silent.property(SettingId::ImageWidth).getInt(), 800);
    EXPECT_EQ(silent.property(SettingId::ImageHeight).getInt(), 600);

    // A parser can be used again; the line count restarts.
    ConfParser parser;
    MapSettings again;
    RecordingLogger logger;
    parser.parseFile(path, &again, ConfParserFlag::LogErrors, &logger);
    parser.parseFile(path, &again, ConfParserFlag::LogErrors | ConfParserFlag::CreateIfMissing, &logger);
    std::vector<std::string> const lines = logger.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], error);
}

TEST(ConfReaderTest, StreamsAreNamedInMessages) {
    std::string const text = "int image.width = 800\r\nbool system.exportTgeo = yes\r\n";
    Io::TextInputStream stream(makeAutoPtr<Io::MemoryInputStream>(text.data(), std::int64_t(text.size())),
                               Io::TextEncoding::Detect);
    MapSettings settings;
    // CreateIfMissing alone does not stop the throw; that takes LogErrors. Without a given name
    // the message falls back on the stream's type.
    EXPECT_EQ(
        messageOf([&] { ConfParser().parseInputStream(stream, &settings, ConfParserFlag::CreateIfMissing, nullptr); }),
        lineError("Io::TextInputStream", 2, "boolean needs to be 'true' or 'false'", "bool system.exportTgeo = yes"));
    EXPECT_EQ(settings.property(SettingId::ImageWidth).getInt(), 800);

    // A caller that knows where the text came from names it.
    Io::TextInputStream named(makeAutoPtr<Io::MemoryInputStream>(text.data(), std::int64_t(text.size())),
                              Io::TextEncoding::Detect);
    EXPECT_EQ(
        messageOf([&] {
            // The path serves as a label in the message; the test creates no such file, as the
            // text comes from the stream.
            ConfParser().parseInputStream(named, &settings, {}, nullptr, FilePath(String("scene/render.conf")));
        }),
        lineError("scene/render.conf", 2, "boolean needs to be 'true' or 'false'", "bool system.exportTgeo = yes"));
}

TEST(ConfReaderTest, AMissingFileFailsWhateverTheFlags) {
    TemporaryFolder dir;
    MapSettings settings;
    RecordingLogger logger;
    // LogErrors covers refused lines; a file that cannot be opened throws all the same, and the
    // logger hears nothing of it.
    EXPECT_EQ(messageOf([&] {
                  ConfParser().parseFile(dir.filePath("none.conf"), &settings, ConfParserFlag::LogErrors, &logger);
              }),
              "Cannot open/read/write file '" + dir.file("none.conf") + "'");
    EXPECT_TRUE(logger.messages().empty());
}

TEST(ConfReaderTest, Utf8FilesWithAByteOrderMarkKeepTheirText) {
    TemporaryFolder dir;
    // The mark's three bytes stand right before the type word and must not be taken as part of it.
    // The last hexadecimal escape ends at the 's', which is no hexadecimal digit; a word starting
    // with a to f would need the literal split.
    writeFile(dir.file("utf8.conf"), "\xEF\xBB\xBFstring system.sceneExportPath = \"/home/jos\xC3\xA9/out put\"\n");
    MapSettings settings;
    ConfParser().parseFile(dir.filePath("utf8.conf"), &settings, {}, nullptr);
    // The accented letter takes two bytes in UTF-8 and has to come back as the same two; the blank
    // survives because the value is quoted.
    EXPECT_EQ(utf8(settings.property(SettingId::SystemSceneExportPath)), "/home/jos\xC3\xA9/out put");
}
