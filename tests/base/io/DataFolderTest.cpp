#include "base/io/DataFolder.h"
#include "tests/base/system/ScopedEnvironment.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RestrictedRuns.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;

// A home that does not resolve: the data folder lies in the temporary folder.
constexpr char const* NO_HOME = "/nonexistent-home-of-the-test";

// The data folder of a user without a home in the temporary folder: a name of the user's own.
fs::path dataFolderWithoutAHome(fs::path const& temporary, uid_t const user) {
    return temporary / (".tessrarenderer-" + std::to_string(user));
}

// The mode of an entry's permission bits.
mode_t modeOf(fs::path const& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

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
        Testing::ScopedEnvironment const homeSetting("HOME", test.inHome ? home.c_str() : NO_HOME);
        Testing::ScopedEnvironment const temporarySetting("TMPDIR", temporary.c_str());
        fs::path const data = test.inHome ? home / ".tessrarenderer" : dataFolderWithoutAHome(temporary, ::geteuid());
        fs::remove_all(data);
        fs::create_directory(data);
        ASSERT_EQ(::chmod(data.c_str(), test.mode), 0);
        EXPECT_EQ(Testing::messageOf([] { Io::makeDataFolder(); }), "<no exception>");
        EXPECT_EQ(modeOf(data), test.expected);
    }
}

// Users without a home share the temporary folder, each with a data folder of their own name:
// another user's folder, under the name every such user had before or under their own, leaves this
// user's data folder to this user, and stays as it was.
TEST(DataFolderTest, AUserWithoutAHomeHasADataFolderOfTheirOwn) {
    Testing::TemporaryFolder const folder{"tessra-data-folder"};
    Testing::ScopedEnvironment const homeSetting("HOME", NO_HOME);
    Testing::ScopedEnvironment const temporarySetting("TMPDIR", folder.path().c_str());
    fs::path const own = dataFolderWithoutAHome(folder.path(), ::geteuid());
    EXPECT_EQ(fs::path(FilePath::getApplicationDataPath().platformStr().cStr()), own);
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can make the folders of another user";
    }
    fs::path const theirs[] = {folder.path() / ".tessrarenderer",
                               dataFolderWithoutAHome(folder.path(), Testing::OTHER_USER)};
    for (fs::path const& other : theirs) {
        fs::create_directory(other);
        ASSERT_EQ(::chown(other.c_str(), Testing::OTHER_USER, Testing::OTHER_USER), 0);
        ASSERT_EQ(::chmod(other.c_str(), 0700), 0);
    }
    EXPECT_EQ(Testing::messageOf([] { Io::checkDataFolder(); }), "<no exception>");
    EXPECT_EQ(Testing::messageOf([] { Io::makeDataFolder(); }), "<no exception>");
    EXPECT_EQ(modeOf(own), 0700u);
    for (fs::path const& other : theirs) {
        struct stat status {};
        ASSERT_EQ(::stat(other.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, Testing::OTHER_USER);
        EXPECT_TRUE(fs::is_empty(other));
    }
}

// The data folder of an earlier version, readable by every user, as a child process finds it
// where its parent gave it no home: it says how the making ended and the folder's mode after it.
TEST(DataFolderChildTest, DISABLED_MakesTheDataFolderPrivate) {
    fs::path const data(FilePath::getApplicationDataPath().platformStr().cStr());
    fs::create_directory(data);
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    std::cerr << "made: " << Testing::messageOf([] { Io::makeDataFolder(); }) << std::endl;
    std::cerr << "mode: " << std::oct << modeOf(data) << std::endl;
}

// Whether this program is built with a sanitizer, whose run reads /proc itself: without /proc it
// misreads its own stack and reports faults that are none.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Where /proc is not mounted, the data folder is found, judged and made private all the same: its
// parent is walked and the folder held by descriptors, whose mode is set through one of them.
TEST(DataFolderTest, TheDataFolderIsMadePrivateWithoutProc) {
    if (SANITIZED) {
        GTEST_SKIP() << "a run without /proc is not tried: a sanitized program needs /proc itself";
    }
    Testing::RunPrefix const& mounting = Testing::ownMountNamespaceRun();
    if (!mounting.available()) {
        GTEST_SKIP() << mounting.unavailable;
    }
    Testing::TemporaryFolder const folder{"tessra-data-folder"};
    std::vector<std::string> const command = mounting.around(
        "/bin/sh",
        {"-c", "mount -t tmpfs tmpfs /proc && exec \"$@\"", "sh", fs::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=DataFolderChildTest.DISABLED_MakesTheDataFolderPrivate", "--gtest_also_run_disabled_tests"});
    Testing::ProgramResult const result =
        Testing::runProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()),
                            std::string(), {std::string("HOME=") + NO_HOME, "TMPDIR=" + folder.path().string()});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_NE(result.standardError.find("made: <no exception>\nmode: 700\n"), std::string::npos)
        << result.standardError;
}

} // namespace
} // namespace Tessra
