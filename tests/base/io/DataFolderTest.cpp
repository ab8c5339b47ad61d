#include "base/io/DataFolder.h"
#include "tests/base/system/ScopedEnvironment.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace Tessra {
namespace {

namespace fs = std::filesystem;

// The user's own data folder, made by an earlier version with another mode, is made private when it
// lies in the temporary folder every user shares (a user without a home), so that the logs and
// caches in it are this user's alone from then on; in a home it keeps the mode its user gave it.
TEST(DataFolderTest, TheUsersOwnDataFolderOutsideAHomeIsMadePrivate) {
    struct Case {
        char const* name;
        bool inHome;
        mode_t mode;
        mode_t expected;
    };
    Case const cases[] = {
        {"readable by every user, without a home", false, 0755, 0700},
        {"readable by its group, without a home", false, 0750, 0700},
        {"private already, without a home", false, 0700, 0700},
        {"readable by every user, in a home", true, 0755, 0755},
    };
    Testing::TemporaryFolder const folder{"tessra-data-folder"};
    fs::path const home = folder.path() / "home";
    fs::path const temporary = folder.path() / "temporary";
    fs::create_directories(home);
    fs::create_directories(temporary);
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        Testing::ScopedEnvironment const homeSetting("HOME",
                                                     test.inHome ? home.c_str() : "/nonexistent-home-of-the-test");
        Testing::ScopedEnvironment const temporarySetting("TMPDIR", temporary.c_str());
        fs::path const data = (test.inHome ? home : temporary) / ".tessrarenderer";
        fs::remove_all(data);
        fs::create_directory(data);
        ASSERT_EQ(::chmod(data.c_str(), test.mode), 0);
        EXPECT_EQ(Testing::messageOf([] { Io::makeDataFolder(); }), "<no exception>");
        struct stat status {};
        ASSERT_EQ(::stat(data.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, test.expected);
    }
}

} // namespace
} // namespace Tessra
