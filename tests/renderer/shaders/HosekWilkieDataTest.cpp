/*
 * Checks how the sky-model tables are found on disk, parsed and refused. Three tests fill a
 * temporary folder with well-formed placeholder files, alter some of them and hand the folder to
 * HosekWilkieData::load, which bypasses the process-wide tables behind get(). Faults arrive as
 * exceptions whose text is compared piece by piece, so the wording of those messages is part of
 * what is fixed here.
 */
#include "renderer/shaders/HosekWilkieData.h"
#include "renderer/shaders/HosekWilkieSky.h"

#include "tests/base/system/ScopedEnvironment.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include "base/string/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::messageOf;
using Testing::ScopedEnvironment;
using Testing::TemporaryFolder;
using Testing::writeFile;

std::string utf8(String const& text) {
    return String::toNative(text).cStr();
}

struct TableFile {
    std::string name;
    int count;
};

// Gives 51 files: 2 for each of 3 XYZ channels, 4 for each of 11 wavelengths, and one more. The
// names and counts must match what load expects, since it refuses a missing file or a wrong count
// and the tests on a filled folder would then fail.
std::vector<TableFile> allTableFiles() {
    std::vector<TableFile> files;
    for (int c = 1; c <= 3; ++c) {
        files.push_back({"datasetXYZ" + std::to_string(c) + ".txt", 1080});
        files.push_back({"datasetXYZRad" + std::to_string(c) + ".txt", 120});
    }
    for (int wavelength = 320; wavelength <= 720; wavelength += 40) {
        std::string const w = std::to_string(wavelength);
        files.push_back({"dataset" + w + ".txt", 1080});
        files.push_back({"datasetRad" + w + ".txt", 120});
        files.push_back({"solarDataset" + w + ".txt", 1800});
        files.push_back({"limbDarkeningDataset" + w + ".txt", 6});
    }
    files.push_back({"originalSolarRadianceTable.txt", 11});
    return files;
}

// Takes the value as text, so that callers can write padded spellings. The last line ends in a
// newline too, which lets callers append further lines directly.
std::string lines(int const count, std::string const& value = "0.5") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += value + "\n";
    }
    return text;
}

// A folder with every table file, each filled with well-formed placeholder numbers.
void writeSyntheticTables(TemporaryFolder const& folder) {
    for (TableFile const& file : allTableFiles()) {
        writeFile(folder.file(file.name), lines(file.count));
    }
}

// Kept first in this program, and the only test here that goes through the process-wide tables:
// once they are loaded, no later call can fail.
TEST(HosekWilkieDataTest, MissingInstallationNamesTheFileAndWhereToInstall) {
    TemporaryFolder const empty;
    ScopedEnvironment const variable("TESSRA_HOSEK_WILKIE_DIR", empty.path().c_str());

    // Looks for the quoted name of the missing file, the folder searched, the variable that
    // redirects the search and the name of the folder under the resources. In an empty folder
    // datasetXYZ1.txt is the first to be missed, so a changed loading order fails here.
    auto const expectClearError = [&](std::string const& message) {
        EXPECT_NE(message.find("\"datasetXYZ1.txt\""), std::string::npos) << message;
        EXPECT_NE(message.find(empty.path().string()), std::string::npos) << message;
        EXPECT_NE(message.find("TESSRA_HOSEK_WILKIE_DIR"), std::string::npos) << message;
        EXPECT_NE(message.find("hosek-wilkie"), std::string::npos) << message;
    };
    expectClearError(messageOf([] { HosekWilkieData::get(); }));

    // Both initialisers need the same tables as get(), so the load error has to pass through them
    // with all its parts.
    ArHosekSkyModelState state{};
    expectClearError(messageOf([&] { arhosek_xyz_skymodelstate_init(state, 3.f, 0.1f, 0.1f, 0.1f, 0.5f); }));
    expectClearError(messageOf([&] { arhosekskymodelstate_init(state, 0.5f, 3.f, 0.1f); }));
    // A failed load is not remembered: the next call looks again.
    expectClearError(messageOf([] { HosekWilkieData::get(); }));
}

TEST(HosekWilkieDataTest, DirectoryComesFromTheVariableElseTheResources) {
    struct Case {
        char const* variable;
        char const* resources;
        std::string expected;
    };
    // An empty variable counts as unset. The variable's folder is used as it stands, while the
    // resources folder gets hosek-wilkie appended.
    Case const cases[] = {
        {"/opt/sky-tables", "/somewhere/resources", "/opt/sky-tables"},
        {"", "/somewhere/resources", "/somewhere/resources/hosek-wilkie"},
        {nullptr, "/elsewhere", "/elsewhere/hosek-wilkie"},
    };
    for (Case const& c : cases) {
        ScopedEnvironment const variable("TESSRA_HOSEK_WILKIE_DIR", c.variable);
        ScopedEnvironment const resources("TESSRA_RESOURCES_DIR", c.resources);
        EXPECT_EQ(utf8(HosekWilkieData::directory().nativeStr()), c.expected) << (c.variable ? c.variable : "unset");
    }
}

TEST(HosekWilkieDataTest, LoadsEveryTableInItsPlace) {
    TemporaryFolder const folder;
    writeSyntheticTables(folder);
    // Each table gets its own marker, so that a table read into the wrong slot shows.
    writeFile(folder.file("datasetXYZ3.txt"), lines(1080, "3"));
    // Blank lines at either end, spaces around a number, an exponent and a carriage return must be
    // accepted: the file still holds 120 numbers, which read as -0.25.
    writeFile(folder.file("datasetXYZRad2.txt"), "\n" + lines(120, " -2.5e-1 ") + "\r\n\n");
    writeFile(folder.file("dataset720.txt"), lines(1080, "720"));
    writeFile(folder.file("datasetRad360.txt"), lines(120, "360"));
    writeFile(folder.file("solarDataset440.txt"), lines(1800, "440"));
    // No newline follows the 6, so the last number must count even when the file ends right after
    // it.
    writeFile(folder.file("limbDarkeningDataset680.txt"), "1\n2\n3\n4\n5\n6");
    writeFile(folder.file("originalSolarRadianceTable.txt"), lines(10, "7") + "8\n");

    HosekWilkieData const data = HosekWilkieData::load(FilePath(String::fromUtf8(folder.path().c_str())));
    // The accessors count from 0, while the file names count from 1 or carry a wavelength:
    // datasetXYZ3 is index 2, and 720 is index (720 - 320) / 40 = 10. The 0.5 checks show that a
    // marker did not land in another table as well.
    EXPECT_EQ(data.datasetsXYZ(2)[0], 3.f);
    EXPECT_EQ(data.datasetsXYZ(2)[1079], 3.f);
    EXPECT_EQ(data.datasetsXYZ(1)[0], 0.5f);
    EXPECT_EQ(data.datasetsXYZRad(1)[119], -0.25f);
    EXPECT_EQ(data.datasetsXYZRad(2)[0], 0.5f);
    EXPECT_EQ(data.datasets(10)[1079], 720.f);
    EXPECT_EQ(data.datasets(9)[1079], 0.5f);
    EXPECT_EQ(data.datasetsRad(1)[0], 360.f);
    EXPECT_EQ(data.solarDatasets(3)[1799], 440.f);
    EXPECT_EQ(data.solarDatasets(4)[0], 0.5f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(data.limbDarkeningDatasets(9)[i], static_cast<float>(i + 1));
    }
    EXPECT_EQ(data.originalSolarRadianceTable()[9], 7.f);
    EXPECT_EQ(data.originalSolarRadianceTable()[10], 8.f);
}

TEST(HosekWilkieDataTest, DamagedFileIsNamedWithItsFault) {
    struct Case {
        char const* file;
        std::string content; // empty: the file is removed
        char const* fault;
    };
    // From the fourth case on the line count stays right, for example 3 + 117 = 120, so the bad
    // line is the sole fault. Lines are counted from 1. Common number parsers accept nan, and 1e99
    // is beyond the largest float of about 3.4e38; both must be refused, as must two numbers on
    // one line.
    Case const cases[] = {
        {"solarDataset520.txt", "", "is missing"},
        {"dataset320.txt", lines(1079), "holds 1079 of 1080 numbers"},
        {"limbDarkeningDataset720.txt", lines(7), "holds more than 6 numbers"},
        {"datasetRad600.txt", "0.5\n0.5\n0.5x\n" + lines(117), "line 3 is not a number"},
        {"datasetXYZ2.txt", lines(5) + "nan\n" + lines(1074), "line 6 is not a number"},
        {"datasetXYZRad3.txt", lines(3) + "0.5 0.5\n" + lines(116), "line 4 is not a number"},
        {"originalSolarRadianceTable.txt", lines(10) + "1e99\n", "line 11 is not a number"},
    };
    for (Case const& c : cases) {
        TemporaryFolder const folder;
        writeSyntheticTables(folder);
        if (c.content.empty()) {
            std::remove(folder.file(c.file).c_str());
        } else {
            writeFile(folder.file(c.file), c.content);
        }
        std::string const message =
            messageOf([&] { HosekWilkieData::load(FilePath(String::fromUtf8(folder.path().c_str()))); });
        EXPECT_NE(message.find("\"" + std::string(c.file) + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        EXPECT_NE(message.find("TESSRA_HOSEK_WILKIE_DIR"), std::string::npos) << message;
    }
}

// Only a regular file of a table's size is read: a device that never ends, a pipe without a writer,
// a folder and a file far larger than any table are refused at once, by name.
TEST(HosekWilkieDataTest, OnlyBoundedRegularFilesAreRead) {
    struct Case {
        char const* kind;
        std::function<void(std::string const& path)> make;
        char const* fault;
    };
    // The huge file is 2 << 20 = 2097152 bytes, twice the limit. Opening a pipe for reading
    // normally blocks until a writer comes, so the file type has to be known before any reading
    // starts.
    Case const cases[] = {
        {"an endless device", [](std::string const& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "is not a regular file"},
        {"a pipe", [](std::string const& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "is not a regular file"},
        {"a folder", [](std::string const& path) { std::filesystem::create_directory(path); }, "is not a regular file"},
        {"a huge file", [](std::string const& path) { writeFile(path, std::string(2 << 20, '\n')); },
         "is larger than 1048576 bytes"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kind);
        TemporaryFolder const folder;
        writeSyntheticTables(folder);
        // The placeholder must go first: create_symlink and mkfifo fail on a path that already
        // exists.
        std::remove(folder.file("dataset400.txt").c_str());
        c.make(folder.file("dataset400.txt"));
        std::string const message =
            messageOf([&] { HosekWilkieData::load(FilePath(String::fromUtf8(folder.path().c_str()))); });
        EXPECT_NE(message.find("\"dataset400.txt\" in \"" + folder.path().string() + "\" " + c.fault),
                  std::string::npos)
            << message;
    }
}

// The tables that ship beside the program are the published ones.
TEST(HosekWilkieDataTest, PublishedLimbDarkeningCheckValue) {
    // Calls load rather than get(), so the files are read anew whatever the process has loaded
    // before. Index 0 is limbDarkeningDataset320.txt.
    HosekWilkieData const data = HosekWilkieData::load(HosekWilkieData::directory());
    float const expected[] = {0.087657f, 0.767174f, 0.658123f, -1.02953f, 0.703297f, -0.186735f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(data.limbDarkeningDatasets(0)[i], expected[i]) << i;
    }
}

} // namespace
} // namespace Tessra
