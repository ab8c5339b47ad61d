/*
 * Checks write locks on open files, environment lookups, the home folder and named system
 * information. The lock tests look at a lock from three sides: through other handles in this
 * process, from a forked child, and by asking the kernel directly. That shows that the lock is
 * known inside the process and also holds outside it. Tests that change the environment do so
 * through a scoped object, so the old value returns when the block ends.
 */
#include "base/system/Unix.h"

#include "tests/base/system/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

using Tessra::String;
using Tessra::Testing::ScopedEnvironment;
using Tessra::Testing::TemporaryFolder;
using Tessra::Testing::writeFile;
namespace Unix = Tessra::Unix;

namespace {

std::string utf8(String const& text) {
    return String::toNative(text).cStr();
}

// Whether a freshly forked process could take a write lock on the file; the answer comes back as
// the child's exit status.
bool anotherProcessCanLock(std::string const& file) {
    // The child begins with a copy of this process's memory, so a refusal can come from lock
    // records copied with it as well as from the kernel. systemGrantsAnotherLock asks the kernel
    // alone.
    pid_t const child = ::fork();
    if (child == 0) {
        // The child leaves through _exit, which skips exit handlers and does not flush output
        // buffers copied from the parent. A lock it obtained ends with it, so the question leaves
        // the file as it was.
        std::FILE* const handle = std::fopen(file.c_str(), "r+b");
        ::_exit(handle && Unix::setWriteLock(handle) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal counts as one that could not lock.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A lock asked of the system directly through a new open file description, past the registry.
bool systemGrantsAnotherLock(std::string const& file) {
    int const descriptor = ::open(file.c_str(), O_RDWR);
    // With start and length 0 the lock covers the whole file, however long it grows. The process
    // id has to be 0 for this kind of lock.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The lock belongs to the open file description and not to the process, so it conflicts with
    // one held elsewhere in this same process. A classic record lock would be granted here. If it
    // is granted, closing the descriptor gives it up again.
    bool const granted = ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
    ::close(descriptor);
    return granted;
}

class WriteLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFile = mScratch.file("locked.bin");
        writeFile(mFile, "data");
    }

    // The caller owns the handle and has to close it; the tests do so through Unix::fclose.
    std::FILE* open(char const* mode) const { return std::fopen(mFile.c_str(), mode); }

    TemporaryFolder mScratch;
    std::string mFile;
};

} // namespace

TEST(UnixTest, NullHandles) {
    EXPECT_FALSE(Unix::setWriteLock(nullptr));
    EXPECT_FALSE(Unix::isLocked(nullptr));
    EXPECT_FALSE(Unix::isOwnerOfLock(nullptr));
    EXPECT_FALSE(Unix::unlock(nullptr));
    EXPECT_EQ(Unix::fclose(nullptr), -1);
}

TEST_F(WriteLockTest, ASecondWriterIsRefusedInThisProcessAndInOthers) {
    std::FILE* const writer = open("r+b");
    ASSERT_TRUE(Unix::setWriteLock(writer));
    EXPECT_TRUE(Unix::isLocked(writer));
    EXPECT_TRUE(Unix::isOwnerOfLock(writer));
    // Locks do not nest: even the owner is refused a second time, and one unlock is enough later.
    EXPECT_FALSE(Unix::setWriteLock(writer));

    std::FILE* const second = open("r+b");
    EXPECT_FALSE(Unix::setWriteLock(second));
    // isLocked answers for the file, whichever handle is asked, while isOwnerOfLock answers for
    // this one handle.
    EXPECT_TRUE(Unix::isLocked(second));
    EXPECT_FALSE(Unix::isOwnerOfLock(second));
    EXPECT_FALSE(systemGrantsAnotherLock(mFile));
    EXPECT_FALSE(anotherProcessCanLock(mFile));

    EXPECT_TRUE(Unix::unlock(writer));
    EXPECT_FALSE(Unix::isLocked(writer));
    EXPECT_TRUE(anotherProcessCanLock(mFile));
    // The handle refused before can take the lock once it is free, without being opened again.
    EXPECT_TRUE(Unix::setWriteLock(second));
    EXPECT_TRUE(Unix::unlock(second));
    EXPECT_EQ(Unix::fclose(second), 0);
    EXPECT_EQ(Unix::fclose(writer), 0);
}

TEST_F(WriteLockTest, ClosingAnotherHandleOfTheFileKeepsTheLock) {
    std::FILE* const writer = open("r+b");
    ASSERT_TRUE(Unix::setWriteLock(writer));

    std::FILE* const reader = open("rb");
    EXPECT_TRUE(Unix::unlock(reader)); // holds no lock: nothing to do
    EXPECT_TRUE(Unix::isLocked(writer));
    EXPECT_EQ(Unix::fclose(reader), 0);
    // A close that bypasses the platform layer altogether.
    ::close(::open(mFile.c_str(), O_RDONLY));

    // With classic record locks, closing any descriptor of a file drops the locks the process has
    // on it. The two closes above would then have freed this one, so the owner, another process
    // and the kernel are all asked again.
    EXPECT_TRUE(Unix::isOwnerOfLock(writer));
    EXPECT_FALSE(anotherProcessCanLock(mFile));
    EXPECT_FALSE(systemGrantsAnotherLock(mFile));

    EXPECT_TRUE(Unix::unlock(writer));
    EXPECT_EQ(Unix::fclose(writer), 0);
    EXPECT_TRUE(anotherProcessCanLock(mFile));
}

TEST_F(WriteLockTest, ClosingTheHolderWithoutUnlockReleasesTheLock) {
    std::FILE* const writer = open("r+b");
    ASSERT_TRUE(Unix::setWriteLock(writer));
    EXPECT_EQ(Unix::fclose(writer), 0);

    std::FILE* const next = open("r+b");
    // The closed handle must leave no record behind, or the file would look locked to every later
    // handle.
    EXPECT_FALSE(Unix::isLocked(next));
    EXPECT_TRUE(Unix::setWriteLock(next));
    EXPECT_TRUE(Unix::unlock(next));
    EXPECT_EQ(Unix::fclose(next), 0);
}

TEST_F(WriteLockTest, LocksOfDifferentFilesAreIndependent) {
    std::string const other = mScratch.file("other.bin");
    writeFile(other, "");
    std::FILE* const first = open("r+b");
    std::FILE* const second = std::fopen(other.c_str(), "r+b");
    EXPECT_TRUE(Unix::setWriteLock(first));
    EXPECT_TRUE(Unix::setWriteLock(second));
    EXPECT_TRUE(Unix::unlock(first));
    // The first file's unlock must not touch the lock of the second.
    EXPECT_TRUE(Unix::isLocked(second));
    EXPECT_TRUE(Unix::unlock(second));
    EXPECT_EQ(Unix::fclose(first), 0);
    EXPECT_EQ(Unix::fclose(second), 0);
}

TEST(UnixTest, EnvironmentVariables) {
    {
        ScopedEnvironment const empty("TESSRA_TEST_VARIABLE", "");
        Tessra::Optional<String> const value = Unix::getEnvironmentVariable("TESSRA_TEST_VARIABLE");
        // A variable set to an empty text has a value, which differs from one that is not set.
        ASSERT_TRUE(value.hasValue());
        EXPECT_EQ(value.value().length(), 0);
    }
    {
        ScopedEnvironment const unset("TESSRA_TEST_VARIABLE", nullptr);
        EXPECT_FALSE(Unix::getEnvironmentVariable("TESSRA_TEST_VARIABLE").hasValue());
    }
    {
        ScopedEnvironment const accented("TESSRA_TEST_VARIABLE", "caf\xC3\xA9");
        Tessra::Optional<String> const value = Unix::getEnvironmentVariable("TESSRA_TEST_VARIABLE");
        ASSERT_TRUE(value.hasValue());
        // The text is five bytes but four characters: C3 A9 is decoded to the single character
        // 0xE9.
        ASSERT_EQ(value.value().length(), 4);
        EXPECT_EQ(value.value()[3], 0xE9);
    }
    EXPECT_FALSE(Unix::getEnvironmentVariable(String()).hasValue());
}

TEST(UnixTest, HomeComesFromHomeBeforeThePasswordDatabase) {
    // Null when the user id has no entry, as can happen in a container; the fallback below must
    // then find nothing.
    passwd const* const entry = ::getpwuid(::getuid());
    {
        ScopedEnvironment const home("HOME", "/somewhere/else");
        Tessra::Optional<Tessra::FilePath> const found = Unix::getHomePath();
        ASSERT_TRUE(found.hasValue());
        EXPECT_EQ(utf8(found.value().text()), "/somewhere/else");
    }
    {
        // The per-user folder follows it.
        TemporaryFolder const folder("tessra-home");
        // The expected path has symbolic links resolved, since the temporary folder may itself lie
        // behind one.
        std::string const resolved = std::filesystem::canonical(folder.path()).string();
        ScopedEnvironment const home("HOME", folder.path().c_str());
        EXPECT_EQ(utf8(Tessra::FilePath::getApplicationDataPath().text()), resolved + "/.tessrarenderer");
    }
    // An empty HOME counts as not set. The cast gives both items in the braces the same type,
    // without which the loop would not compile.
    for (char const* const unset : {static_cast<char const*>(nullptr), ""}) {
        ScopedEnvironment const home("HOME", unset);
        Tessra::Optional<Tessra::FilePath> const found = Unix::getHomePath();
        ASSERT_EQ(found.hasValue(), entry != nullptr);
        if (entry) {
            EXPECT_EQ(utf8(found.value().text()), entry->pw_dir);
        }
    }
}

TEST(UnixTest, SystemInformationStrings) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
    Tessra::Optional<String> const hostName = Unix::getSystemInformationString("kern.hostname", 0);
    ASSERT_TRUE(hostName.hasValue());
    EXPECT_EQ(utf8(hostName.value()), host);

    Tessra::Optional<String> const brand = Unix::getSystemInformationString("machdep.cpu.brand_string", 0);
    ASSERT_TRUE(brand.hasValue());
    ASSERT_GT(brand.value().length(), 0);
    // The processor's name must come without leading blanks.
    EXPECT_NE(brand.value()[0], L' ');

    EXPECT_FALSE(Unix::getSystemInformationString("kern.no.such.name", 0).hasValue());
    // The same name that answers for 0 gives nothing for 3.
    EXPECT_FALSE(Unix::getSystemInformationString("kern.hostname", 3).hasValue());
    EXPECT_FALSE(Unix::getSystemInformationString(nullptr, 0).hasValue());
}
