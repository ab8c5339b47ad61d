/*
 * Checks random bytes, files and folders with random names, locale characters, debugger detection
 * and calendar times. Random results cannot be compared with fixed values, so the tests look at
 * their shape, their permissions and that they differ. The locale characters are read once per
 * process, so those tests run in forked children, where a change of the environment also stays
 * away from the other tests.
 */
#include "base/system/Utils.h"

#include "base/string/LocaleCharacters.h"
#include "tests/support/ShellQuoted.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

using Tessra::FilePath;
using Tessra::String;
using Tessra::Testing::shellQuoted;
using Tessra::Testing::TemporaryFolder;
using Tessra::Testing::writeFile;
namespace Utils = Tessra::Utils;

namespace {

std::string utf8(String const& text) {
    return String::toNative(text).cStr();
}

FilePath path(std::string const& text) {
    return FilePath(String(text.c_str()));
}

// The folder must exist. The names come in whatever order the file system gives them, so callers
// compare a count or a single name.
std::vector<std::string> entriesOf(std::string const& folder) {
    std::vector<std::string> names;
    DIR* const dir = ::opendir(folder.c_str());
    while (dirent const* const entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    ::closedir(dir);
    return names;
}

// Runs `body` in a forked child (fresh process-wide caches) and gives its exit status.
template <typename Body>
int inChild(Body body) {
    // The child gets a copy of this process's memory, so its caches are fresh only while the
    // parent has not filled them. These tests therefore read the locale characters inside children
    // only.
    pid_t const child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit status lies between 0 and 255, so -1 for a child killed by a signal cannot be
    // mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(UtilsTest, SecureRandom) {
    unsigned char untouched[4] = {1, 2, 3, 4};
    // A length of 0 succeeds, writes nothing and allows a null pointer. Any other length needs a
    // buffer, and a negative one is refused.
    EXPECT_TRUE(Utils::secureRandom(untouched, 0));
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[3], 4);
    EXPECT_TRUE(Utils::secureRandom(nullptr, 0));
    EXPECT_FALSE(Utils::secureRandom(nullptr, 8));
    EXPECT_FALSE(Utils::secureRandom(untouched, -1));

    // Two draws of 32 bytes agree with a chance of 2^-256; a large draw fills every byte (no
    // zero run of 64 bytes at its end, chance 2^-512).
    unsigned char first[32] = {};
    unsigned char second[32] = {};
    ASSERT_TRUE(Utils::secureRandom(first, sizeof(first)));
    ASSERT_TRUE(Utils::secureRandom(second, sizeof(second)));
    EXPECT_NE(std::memcmp(first, second, sizeof(first)), 0);

    std::vector<unsigned char> large(1 << 20, 0);
    ASSERT_TRUE(Utils::secureRandom(large.data(), static_cast<int>(large.size())));
    std::vector<unsigned char> const zeros(64, 0);
    EXPECT_NE(std::memcmp(large.data() + large.size() - 64, zeros.data(), 64), 0);
    std::set<unsigned char> values(large.begin(), large.end());
    // Each of the 256 byte values is expected about 4096 times in 2^20 bytes, so one that is
    // absent means the bytes are not random.
    EXPECT_EQ(values.size(), 256u);
}

TEST(UtilsTest, RandomNamedFilesAreNewEmptyAndPrivate) {
    TemporaryFolder const scratch;
    std::regex const shape("[A-Za-z0-9]{4}\\.TMP");
    std::set<std::string> made;
    for (int i = 0; i < 20; ++i) {
        // The file is created by the call and not merely named, so it can be examined right away.
        Tessra::Optional<FilePath> const file = Utils::createRandomNamedFile(path(scratch.path().string()));
        ASSERT_TRUE(file.hasValue());
        std::string const full = utf8(file.value().text());
        EXPECT_EQ(utf8(file.value().parentDirectory()), scratch.path().string());
        EXPECT_TRUE(std::regex_match(utf8(file.value().fileName()), shape)) << full;
        struct stat status;
        ASSERT_EQ(::stat(full.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_size, 0);
        // Only the owner may read and write. The mask leaves out the file type bits, which st_mode
        // also holds.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        made.insert(full);
    }
    // A name given twice would be stored once in the set, and a file made in addition to the one
    // returned would show in the folder's count.
    EXPECT_EQ(made.size(), 20u);
    EXPECT_EQ(entriesOf(scratch.path().string()).size(), 20u);
}

TEST(UtilsTest, RandomNamedFoldersAreNewAndPrivate) {
    TemporaryFolder const scratch;
    std::regex const shape("[A-Za-z0-9]{4}");
    std::set<std::string> made;
    for (int i = 0; i < 20; ++i) {
        // A trailing separator on the parent is joined away.
        Tessra::Optional<FilePath> const folder =
            Utils::createRandomNamedDirectory(path(scratch.path().string() + "/"));
        ASSERT_TRUE(folder.hasValue());
        std::string const full = utf8(folder.value().text());
        EXPECT_EQ(utf8(folder.value().parentDirectory()), scratch.path().string());
        EXPECT_TRUE(std::regex_match(utf8(folder.value().fileName()), shape)) << full;
        struct stat status;
        ASSERT_EQ(::stat(full.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        // A folder needs the execute bit for its owner to enter it, hence 0700 where a file has
        // 0600.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        made.insert(full);
    }
    EXPECT_EQ(made.size(), 20u);
}

TEST(UtilsTest, RandomNamesInAFolderThatCannotTakeThemGiveNothing) {
    TemporaryFolder const scratch;
    writeFile(scratch.file("plainFile"), "");
    // One parent does not exist and the other is a file; neither can take an entry.
    for (std::string const& folder : {scratch.file("missing"), scratch.file("plainFile")}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(Utils::createRandomNamedFile(path(folder)).hasValue());
        EXPECT_FALSE(Utils::createRandomNamedDirectory(path(folder)).hasValue());
    }
    // The failed calls leave nothing behind, and the missing parent has not been created on the
    // way.
    EXPECT_EQ(entriesOf(scratch.path().string()), std::vector<std::string>({"plainFile"}));
}

TEST(UtilsTest, LocaleCharactersFallBackForAMissingLocaleAndAreReadOnce) {
    // Exit status: 0 when the locale characters are '.' and ',' and stay so after the environment
    // names another locale.
    int const status = inChild([] {
        ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
        // No locale has this name, so the fixed pair of point and comma is expected.
        bool ok = Utils::decimalPointCharacter() == L'.' && Utils::thousandsSeparatorCharacter() == L',';
        ::setenv("LC_ALL", "C", 1);
        ok = ok && Utils::decimalPointCharacter() == L'.' && Utils::thousandsSeparatorCharacter() == L',';
        return ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(UtilsTest, LocaleCharactersComeFromTheEnvironmentLocale) {
    // A German locale built for this test only; skipped where the locale sources are not installed.
    TemporaryFolder const scratch;
    // The compiled locale goes into a folder named like the locale, because the C library looks
    // below LOCPATH for a folder of that name.
    std::string const command =
        "localedef -i de_DE -f UTF-8 " + shellQuoted(scratch.file("de_DE.UTF-8")) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "cannot build the de_DE locale here";
    }
    std::string const localePath = scratch.path().string();
    int const status = inChild([&] {
        ::setenv("LOCPATH", localePath.c_str(), 1);
        ::setenv("LC_ALL", "de_DE.UTF-8", 1);
        // German swaps the two characters, so this result cannot be mistaken for the fallback.
        bool ok = Utils::decimalPointCharacter() == L',' && Utils::thousandsSeparatorCharacter() == L'.';
        // Read once: a later change of the environment is not seen.
        ::setenv("LC_ALL", "C", 1);
        ok = ok && Utils::decimalPointCharacter() == L',' && Utils::thousandsSeparatorCharacter() == L'.';
        return ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(UtilsTest, NoDebuggerTracesTheTests) {
    EXPECT_FALSE(Utils::isDebuggerAttached());
}

TEST(UtilsTest, CalendarTimes) {
    // 365 days are the whole of 1970, and 3661 seconds are one hour, one minute and one second.
    std::time_t const when = 86400 * 365 + 3661; // 1971-01-01 01:01:01 UTC
    std::tm out = {};
    EXPECT_EQ(Utils::convertToUTCCalendarTime(&when, &out), &out);
    // tm_year counts from 1900 and tm_yday from 0.
    EXPECT_EQ(out.tm_year, 71);
    EXPECT_EQ(out.tm_yday, 0);
    EXPECT_EQ(out.tm_hour, 1);
    EXPECT_EQ(out.tm_sec, 1);
    std::tm local = {};
    EXPECT_EQ(Utils::convertToLocalCalendarTime(&when, &local), &local);
    // The machine's time zone is unknown, so only the seconds are checked: nearly every zone
    // differs from UTC by whole minutes.
    EXPECT_EQ(local.tm_sec, 1);
}
