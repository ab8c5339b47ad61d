/*
 * Checks the text that ConfParser writes, byte for byte, and that parsing this text gives the same
 * values back. The descriptors come from one static registry that the tests share through a global
 * test environment, so a test that changes the registry has to put it back. Tests that write files
 * do so in a TemporaryFolder, read the file as one string, and compare whole lines. The round trip
 * tests then parse the file into a second MapSettings and compare that with the source. The last
 * test covers refused saves, which must leave the file on disk as it was.
 */
#include "base/common/Exception.h"
#include "base/io/FileWriter.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/settings/ConfParser.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TextLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Tessra;
using Tessra::Testing::MapSettings;
using Tessra::Testing::readFile;
using Tessra::Testing::RecordingLogger;
using Tessra::Testing::TemporaryFolder;
using Tessra::Testing::writeFile;
using Property = Abstract::Settings::Property;

// The call sits in a static initializer because GoogleTest needs its environments before
// RUN_ALL_TESTS starts. GoogleTest owns and deletes the object, so nothing here may delete it; the
// variable exists only to make the call run.
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Tessra::Testing::BuiltinSettingsRegistry);

namespace {

// One less than the 140 built-in names that nameHash() walks. The tests expect
// system.workingDirectory to be absent from the written files.
constexpr int PERSISTENT_COUNT = 139;

// The header lines end in CR LF, while the setting lines after them end in LF alone. Both endings
// are part of the comparison.
std::string const HEADER = "#####################################################\r\n"
                           "# Default Tessra auto-generated initial config file #\r\n"
                           "#                                                   #\r\n"
                           "# format:                                           #\r\n"
                           "# type name   =   value                             #\r\n"
                           "#####################################################\r\n";

// Compared with the thrown message as a whole, so the wording has to stay exactly as it stands
// here.
std::string const LOCK_REFUSED =
    "FileWriter can't been opened for writing to the file that is already opened for writing.";

// The native string is a temporary that lives until the return expression is done, so its
// characters have to be copied into the std::string here.
std::string utf8(String const& text) {
    return String::toNative(text).cStr();
}

using Tessra::Testing::messageOf;

using Tessra::Testing::linesOf;

// The dotted name of a line in the written form "TTTTTT name      = value".
std::string nameOf(std::string const& line) {
    // The type word takes six characters and a space, so the name starts at 7. For "   int
    // image.width      = 640" the separator is found at 18, and 18 - 7 = 11 characters give
    // "image.width". A line shorter than seven characters makes substr throw.
    return line.substr(7, line.find("      = ") - 7);
}

// Keeps the registration order, because the caller compares entry number n with line number n of
// the default file.
std::vector<std::string> persistentNames() {
    std::vector<std::string> names;
    for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
        PropertyDescriptor const& descriptor = *PropertyDescriptor::getNth(index);
        if (descriptor.flags.has(PropertyFlag::Persistent)) {
            names.push_back(utf8(descriptor.name));
        }
    }
    return names;
}

// The 24-bit hash of the names of the built-in settings.
int nameHash() {
    // Each name is hashed on its own and the results are joined by XOR, so the order of the names
    // does not change the outcome, but a changed, added or removed name does.
    std::uint64_t hash = 0x6a5fd4346041ull;
    // The bound is fixed instead of taken from descriptorsCount(), so that settings registered by
    // a host after the built-in ones stay out of the hash.
    for (int index = 0; index < 140; ++index) {
        String const& name = PropertyDescriptor::getNth(index)->name;
        std::uint64_t x = 0xcbf29ce484222325ull;
        for (int unit = 0; unit < name.length(); ++unit) {
            // Every character counts as four bytes, lowest first, whatever the width of wchar_t.
            // An 'i' (0x69) gives 0x69, 0, 0, 0, and the zero bytes still stir the state.
            for (int shift = 0; shift < 32; shift += 8) {
                std::uint64_t const byte = (std::uint32_t(name[unit]) >> shift) & 0xFF;
                // The byte goes into both 32-bit halves before the multiplication. The arithmetic
                // is unsigned, so overflow wraps and the result is the same everywhere.
                x = (x ^ byte ^ (byte << 32)) * 0x100000001b3ull;
                x ^= x >> 12;
                x ^= x << 25;
                x ^= x >> 27;
            }
        }
        hash ^= x;
    }
    // Folds the four 16-bit quarters onto the low bits and keeps 24 of them. The result lies
    // between 0 and 16777215, so the file name never gets a minus sign.
    return int((hash ^ (hash >> 16) ^ (hash >> 32) ^ (hash >> 48)) & 0xFFFFFF);
}

} // namespace

TEST(ConfWriterTest, DefaultFileIsNamedAfterTheHashOfTheBuiltinNames) {
    std::string const expected = "Config-" + std::to_string(nameHash()) + ".conf";
    EXPECT_EQ(utf8(ConfParser::getDefaultConfFileName().text()), expected);

    // Declared before it is registered and local to the test, so it must leave the registry before
    // the test returns: the registry works with the address it is given.
    PropertyDescriptor const hostSetting(PropertyType::INT, 1001, "host.ownSetting", Property::makeInt(1), Property(),
                                         Property(), nullptr);
    PropertyDescriptor::addDescriptor(&hostSetting);
    // The same name as before shows that a host's setting does not move the default file.
    EXPECT_EQ(utf8(ConfParser::getDefaultConfFileName().text()), expected);
    // Drops the host's descriptor together with the built-in ones; init() then registers the
    // built-in ones again for the tests that follow.
    PropertyDescriptor::shutdown();
    PropertyDescriptor::init();
}

TEST(ConfWriterTest, DefaultFileHoldsTheHeaderAndEveryPersistentDefault) {
    TemporaryFolder dir;
    ConfParser::createDefault(dir.filePath("default.conf"));
    std::string const text = readFile(dir.file("default.conf"));
    // Has to stop the test on failure, since the substr() below throws when the text is shorter
    // than the header.
    ASSERT_EQ(text.substr(0, HEADER.size()), HEADER);

    std::vector<std::string> const lines = linesOf(text.substr(HEADER.size()));
    // A wrong number of lines ends the test before the loop pairs lines with names by index.
    ASSERT_EQ(int(lines.size()), PERSISTENT_COUNT);
    EXPECT_EQ(text.back(), '\n');
    // The search starts behind the header, where the CR characters are expected.
    EXPECT_EQ(text.find('\r', HEADER.size()), std::string::npos);
    std::vector<std::string> const names = persistentNames();
    // The words are padded on the left to six characters, which is what puts every name in the
    // same column.
    std::set<std::string> const typeWords = {"   int", " float", "  bool", "  Vec3", "string"};
    for (std::size_t index = 0; index < lines.size(); ++index) {
        SCOPED_TRACE(lines[index]);
        EXPECT_EQ(typeWords.count(lines[index].substr(0, 6)), 1u);
        EXPECT_EQ(nameOf(lines[index]), names[index]);
    }

    // A set is enough for these samples, as their order was checked above. They show enumerations
    // written by name, a vector as three numbers, and an empty string that leaves the line ending
    // in a blank after the equals sign.
    std::set<std::string> const written(lines.begin(), lines.end());
    for (char const* line : {
             "   int image.width      = 640",
             "  Vec3 shading.exitColor      = 0 0 0",
             "   int image.prefilter.type      = Tent",
             "   int system.threadPriority      = Low",
             " float geometry.shadowBias      = -6.07",
             "  bool system.exportTgeo      = true",
             "string system.sceneExportPath      = ",
         }) {
        EXPECT_EQ(written.count(line), 1u) << line;
    }
    EXPECT_EQ(text.find("system.workingDirectory"), std::string::npos);
}

TEST(ConfWriterTest, DefaultFileReadsBackAsTheDefaults) {
    TemporaryFolder dir;
    FilePath const path = dir.filePath("Config.conf");
    MapSettings settings;
    RecordingLogger logger;
    // The path does not exist yet, so this one call both creates the default file and parses it.
    // An empty log then means that the parser reported no error for its own output.
    ConfParser().parseFile(path, &settings, ConfParserFlag::CreateIfMissing | ConfParserFlag::LogErrors, &logger);
    EXPECT_TRUE(logger.messages().empty());
    EXPECT_EQ(readFile(dir.file("Config.conf")).substr(0, HEADER.size()), HEADER);
    // The map started empty, so its size shows that every written line was read into a setting of
    // its own.
    ASSERT_EQ(int(settings.values().size()), PERSISTENT_COUNT);
    for (auto const& [id, value] : settings.values()) {
        SCOPED_TRACE(settingNumber(id));
        EXPECT_TRUE(value == PropertyDescriptor::get(id)->defaultValue);
    }
}

TEST(ConfWriterTest, OnlyChangedSavingOfDefaultsWritesTheAlwaysSavedSettings) {
    TemporaryFolder dir;
    MapSettings settings;
    // Nothing was set, so all values are defaults and only settings that are saved regardless of
    // their value remain. The comparison is with the whole file, which also shows that save()
    // writes no header.
    ConfParser::save(&settings, dir.filePath("changed.conf"), true);
    EXPECT_EQ(readFile(dir.file("changed.conf")), "   int image.prefilter.type      = Tent\n"
                                                  "   int shading.secondarySolver      = 4\n"
                                                  " float shading.maxSampleIntensity      = 20\n"
                                                  "  Vec3 shading.exitColor      = 0 0 0\n"
                                                  " float lights.samplesMult      = 2\n"
                                                  "  bool adaptivity.enable      = true\n");
}

TEST(ConfWriterTest, SavingWritesCurrentValuesAndReadsBack) {
    struct Change {
        char const* name;
        Property value;
        char const* line;
    };
    // Eleven changes, of which lights.samplesMult, shading.exitColor and image.prefilter.type are
    // among the six always-saved settings. That leaves eight further lines, 14 in all, when only
    // changes are saved. The text with quotes is wrapped in quotes and its inner ones are escaped,
    // while the path with backslashes is written bare.
    Change const changes[] = {
        {"image.width", Property::makeInt(1920), "   int image.width      = 1920"},
        {"system.numThreads", Property::makeInt(-3), "   int system.numThreads      = -3"},
        {"geometry.maxNormalDiff", Property::makeFloat(1.25f), " float geometry.maxNormalDiff      = 1.25"},
        {"lights.samplesMult", Property::makeFloat(0.0001f), " float lights.samplesMult      = 0.0001"},
        {"geometry.shadowBias", Property::makeFloat(-2.f), " float geometry.shadowBias      = -2"},
        // Six digits would read back as another float.
        {"lights.texturedRes", Property::makeFloat(1.f / 3.f), " float lights.texturedRes      = 0.333333343"},
        {"system.exportTgeo", Property::makeBool(false), "  bool system.exportTgeo      = false"},
        {"shading.exitColor", Property::makeVec3(0.5f, 1e-05f, 20.f), "  Vec3 shading.exitColor      = 0.5 1e-05 20"},
        {"image.prefilter.type", Property::makeInt(6), "   int image.prefilter.type      = Blackman-Harris"},
        {"system.sceneExportPath", Property::makeStr("say \"hi\" there"),
         "string system.sceneExportPath      = \"say \\\"hi\\\" there\""},
        {"system.sceneReportFile", Property::makeStr("C:\\reports\\"),
         "string system.sceneReportFile      = C:\\reports\\"},
    };
    MapSettings settings;
    for (Change const& change : changes) {
        settings.set(PropertyDescriptor::get(String(change.name))->id, change.value);
    }
    // Set, but to the default: not a change.
    settings.set(PropertyDescriptor::get(String("image.height"))->id, Property::makeInt(480));

    TemporaryFolder dir;
    // Both rounds save to the same path, so the second also shows that save() replaces the old
    // text instead of adding to it.
    for (bool const onlyChanged : {true, false}) {
        SCOPED_TRACE(onlyChanged);
        ConfParser::save(&settings, dir.filePath("saved.conf"), onlyChanged);
        std::string const text = readFile(dir.file("saved.conf"));
        std::vector<std::string> const lines = linesOf(text);
        std::set<std::string> const written(lines.begin(), lines.end());
        for (Change const& change : changes) {
            EXPECT_EQ(written.count(change.line), 1u) << change.line;
        }
        EXPECT_EQ(text.find("system.workingDirectory"), std::string::npos);
        // This setting holds its default, so its line may appear only in the full save.
        EXPECT_EQ(text.find("image.height") != std::string::npos, !onlyChanged);
        // The six always-saved settings and eight further changes.
        EXPECT_EQ(int(lines.size()), onlyChanged ? 6 + 8 : PERSISTENT_COUNT);

        MapSettings reread;
        ConfParser().parseFile(dir.filePath("saved.conf"), &reread, {}, nullptr);
        // Goes over all persistent settings and not just the changed ones: a setting left out of
        // the shorter file must still give the same value through its default.
        for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
            PropertyDescriptor const& descriptor = *PropertyDescriptor::getNth(index);
            if (descriptor.flags.has(PropertyFlag::Persistent)) {
                SCOPED_TRACE(utf8(descriptor.name));
                EXPECT_TRUE(reread.get(descriptor.id) == settings.get(descriptor.id));
            }
        }
    }
}

TEST(ConfWriterTest, TextOutsideAsciiReadsBackAsWritten) {
    struct Case {
        char const* utf8Path;
        // Whether the file has to start with the UTF-8 byte order mark, which is expected only for
        // text outside ASCII.
        bool byteOrderMark;
    };
    // The first path holds two-byte and three-byte UTF-8 sequences. The last one ends in a
    // backslash, which must not swallow the end of the line when it is read.
    Case const cases[] = {
        {"/home/jos\xC3\xA9/r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC", true},
        {"/home/plain", false},
        {"a b\\", false},
    };
    TemporaryFolder dir;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.utf8Path);
        MapSettings settings;
        settings.setValue<SettingId::SystemSceneExportPath>(String::fromUtf8(c.utf8Path));
        ConfParser::save(&settings, dir.filePath("text.conf"), true);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the three bytes of the mark.
        EXPECT_EQ(readFile(dir.file("text.conf")).rfind("\xEF\xBB\xBF", 0) == 0, c.byteOrderMark);

        MapSettings reread;
        ConfParser().parseFile(dir.filePath("text.conf"), &reread, {}, nullptr);
        EXPECT_EQ(utf8(reread.property(SettingId::SystemSceneExportPath)), c.utf8Path);
    }
}

TEST(ConfWriterTest, FailuresLeaveTheExistingFileAlone) {
    TemporaryFolder dir;
    FilePath const path = dir.filePath("kept.conf");
    writeFile(dir.file("kept.conf"), "int image.width = 800\n");

    // Compared with the default, or written: either way the value's type is checked.
    MapSettings wrong;
    // 640 is also the default width, so the number agrees and only the type is wrong. The
    // unchecked setter is what lets such a value in.
    wrong.setUnchecked(SettingId::ImageWidth, Abstract::Settings::Property::makeFloat(640.f));
    // The order of the type names tells the two paths apart: comparing with the default reports
    // int first, writing the value reports float first.
    EXPECT_EQ(messageOf([&] { ConfParser::save(&wrong, path, true); }), "Property value is int, not float");
    EXPECT_EQ(messageOf([&] { ConfParser::save(&wrong, path, false); }), "Property value is float, not int");
    EXPECT_EQ(readFile(dir.file("kept.conf")), "int image.width = 800\n");

    MapSettings settings;
    {
        // Append mode keeps the text that is already there while the file is held open. The block
        // ends the holder's life before the file is read again below.
        FileWriter holder(path, FileWriter::APPEND);
        EXPECT_EQ(messageOf([&] { ConfParser::save(&settings, path, false); }), LOCK_REFUSED);
        EXPECT_EQ(messageOf([&] { ConfParser::createDefault(path); }), LOCK_REFUSED);
    }
    EXPECT_EQ(readFile(dir.file("kept.conf")), "int image.width = 800\n");

    // The folder is missing, so the open itself fails, and the message has to carry the full path
    // and the system's reason.
    EXPECT_EQ(messageOf([&] { ConfParser::save(&settings, dir.filePath("no/dir/x.conf"), false); }),
              "Cannot open/read/write file '" + dir.file("no/dir/x.conf") + "': No such file or directory");
}
