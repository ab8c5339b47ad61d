// The tests' one-owner share (tests/support/OneOwnerSharePreload.cpp) against what a share that
// keeps no owners shows: files, folders and links at, under and beside the share's folder, named by
// paths and reached by descriptors, through every status call of the C library, in a process that
// loads the library; and beside the protections of a Debian host, loaded in one process with it.
#include "tests/support/OneOwnerShare.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LegacyStatCalls.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/SanitizerOptions.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;

// The variable that tells the child where the parent made the cases.
constexpr char const* CASES_VARIABLE = "TESSRA_SHARE_CASES";
// The layout of the status the __xstat forms fill on this system (glibc's _STAT_VER).
constexpr int STATUS_LAYOUT = 1;
// The share's owner: a user who is not the one running the test, as the share shows root's files
// as another user's.
constexpr uid_t SHARE_OWNER = Testing::OTHER_USER;
// The group a share that shows one shows.
constexpr gid_t SHARE_GROUP = Testing::OTHER_USER;

// An entry below the cases' folder, and whether it lies in the share: itself, and what a call that
// follows its link reaches.
struct Entry {
    char const* name;
    char const* path;
    bool linkInShare;
    bool reachedInShare;
};

// The share is "share"; every entry is this user's.
Entry const ENTRIES[] = {
    {"the share's folder", "share", true, true},
    {"a file in the share", "share/file", true, true},
    {"a folder in the share", "share/folder", true, true},
    {"a file in a folder of the share", "share/folder/inner", true, true},
    {"a link in the share to a file outside", "share/out", true, false},
    {"a link outside to a file in the share", "outside/in", false, true},
    {"a path through a link outside into the share", "outside/into/file", true, true},
    {"a path through '..' out of the share", "share/folder/../../outside/file", false, false},
    {"a file outside", "outside/file", false, false},
    {"a file of a folder whose name begins with the share's", "share-beside/file", false, false},
};

void makeCases(fs::path const& root) {
    fs::create_directories(root / "share/folder");
    fs::create_directories(root / "outside");
    fs::create_directories(root / "share-beside");
    for (char const* const file : {"share/file", "share/folder/inner", "outside/file", "share-beside/file"}) {
        Testing::writeFile(root / file, file);
    }
    fs::create_symlink("../outside/file", root / "share/out");
    fs::create_symlink("../share/file", root / "outside/in");
    fs::create_directory_symlink("../share", root / "outside/into");
}

// The owner and group a status call gave, or the errno it failed with.
struct Shown {
    int error = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

template <typename Status>
Shown shownBy(int const result, Status const& status) {
    return result == 0 ? Shown{0, status.st_uid, status.st_gid} : Shown{errno};
}

Shown shownBy(int const result, struct statx const& status) {
    return result == 0 ? Shown{0, status.stx_uid, status.stx_gid} : Shown{errno};
}

// The owner and group of the entry as the system keeps them, asked of it directly, past the
// library.
Shown systemsStatus(char const* const path, bool const follow) {
    struct statx status {};
    long const result =
        ::syscall(SYS_statx, AT_FDCWD, path, follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status);
    return shownBy(int(result), status);
}

// A status call of an entry named by its path from the cases' folder, the working folder of the
// child; `follows` whether it follows a last link.
struct Call {
    char const* name;
    bool follows;
    std::function<Shown(char const*)> make;
};

// The status of the entry as a call on its descriptor, opened following its link or not, gives it.
Shown byDescriptor(char const* const path, bool const follow, std::function<Shown(int)> const& call) {
    int const descriptor = ::open(path, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (descriptor < 0) {
        return Shown{errno};
    }
    Shown const shown = call(descriptor);
    ::close(descriptor);
    return shown;
}

// The same from the descriptor of the entry's folder, the cases' folder.
template <typename Status, typename Function>
Shown fromFolder(char const* const path, int const flags, Function const& function) {
    int const folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    Status status{};
    Shown const shown = shownBy(function(folder, path, &status, flags), status);
    ::close(folder);
    return shown;
}

std::vector<Call> const& calls() {
    static std::vector<Call> const all = {
        {"stat", true,
         [](char const* p) {
             struct stat s {};
             return shownBy(::stat(p, &s), s);
         }},
        {"stat by the absolute path", true,
         [](char const* p) {
             struct stat s {};
             return shownBy(::stat(fs::absolute(p).c_str(), &s), s);
         }},
        {"stat64", true,
         [](char const* p) {
             struct stat64 s {};
             return shownBy(::stat64(p, &s), s);
         }},
        {"lstat", false,
         [](char const* p) {
             struct stat s {};
             return shownBy(::lstat(p, &s), s);
         }},
        {"lstat64", false,
         [](char const* p) {
             struct stat64 s {};
             return shownBy(::lstat64(p, &s), s);
         }},
        {"fstat", true,
         [](char const* p) {
             return byDescriptor(p, true, [](int d) {
                 struct stat s {};
                 return shownBy(::fstat(d, &s), s);
             });
         }},
        {"fstat of a link's own descriptor", false,
         [](char const* p) {
             return byDescriptor(p, false, [](int d) {
                 struct stat s {};
                 return shownBy(::fstat(d, &s), s);
             });
         }},
        {"fstat64", true,
         [](char const* p) {
             return byDescriptor(p, true, [](int d) {
                 struct stat64 s {};
                 return shownBy(::fstat64(d, &s), s);
             });
         }},
        {"fstatat from the working folder", true,
         [](char const* p) {
             struct stat s {};
             return shownBy(::fstatat(AT_FDCWD, p, &s, 0), s);
         }},
        {"fstatat from a folder's descriptor", true,
         [](char const* p) { return fromFolder<struct stat>(p, 0, ::fstatat); }},
        {"fstatat without following", false,
         [](char const* p) { return fromFolder<struct stat>(p, AT_SYMLINK_NOFOLLOW, ::fstatat); }},
        {"fstatat of a descriptor's own file", true,
         [](char const* p) {
             return byDescriptor(p, true, [](int d) {
                 struct stat s {};
                 return shownBy(::fstatat(d, "", &s, AT_EMPTY_PATH), s);
             });
         }},
        {"fstatat64", true, [](char const* p) { return fromFolder<struct stat64>(p, 0, ::fstatat64); }},
        {"statx", true,
         [](char const* p) {
             struct statx s {};
             return shownBy(::statx(AT_FDCWD, p, 0, STATX_BASIC_STATS, &s), s);
         }},
        {"statx without following", false,
         [](char const* p) {
             struct statx s {};
             return shownBy(::statx(AT_FDCWD, p, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &s), s);
         }},
        {"statx of a descriptor's own file", true,
         [](char const* p) {
             return byDescriptor(p, true, [](int d) {
                 struct statx s {};
                 return shownBy(::statx(d, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &s), s);
             });
         }},
        {"statx of a link's own descriptor", false,
         [](char const* p) {
             return byDescriptor(p, false, [](int d) {
                 struct statx s {};
                 return shownBy(::statx(d, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &s), s);
             });
         }},
        {"__xstat", true,
         [](char const* p) {
             struct stat s {};
             return shownBy(::__xstat(STATUS_LAYOUT, p, &s), s);
         }},
        {"__xstat64", true,
         [](char const* p) {
             struct stat64 s {};
             return shownBy(::__xstat64(STATUS_LAYOUT, p, &s), s);
         }},
        {"__lxstat", false,
         [](char const* p) {
             struct stat s {};
             return shownBy(::__lxstat(STATUS_LAYOUT, p, &s), s);
         }},
        {"__lxstat64", false,
         [](char const* p) {
             struct stat64 s {};
             return shownBy(::__lxstat64(STATUS_LAYOUT, p, &s), s);
         }},
        {"__fxstat", true,
         [](char const* p) {
             return byDescriptor(p, true, [](int d) {
                 struct stat s {};
                 return shownBy(::__fxstat(STATUS_LAYOUT, d, &s), s);
             });
         }},
        {"__fxstat64", true,
         [](char const* p) {
             return byDescriptor(p, true, [](int d) {
                 struct stat64 s {};
                 return shownBy(::__fxstat64(STATUS_LAYOUT, d, &s), s);
             });
         }},
        {"__fxstatat", true,
         [](char const* p) {
             return fromFolder<struct stat>(p, 0, [](int f, char const* q, struct stat* s, int flags) {
                 return ::__fxstatat(STATUS_LAYOUT, f, q, s, flags);
             });
         }},
        {"__fxstatat64 without following", false,
         [](char const* p) {
             return fromFolder<struct stat64>(p, AT_SYMLINK_NOFOLLOW,
                                              [](int f, char const* q, struct stat64* s, int flags) {
                                                  return ::__fxstatat64(STATUS_LAYOUT, f, q, s, flags);
                                              });
         }},
    };
    return all;
}

// Runs only when started by the tests below, in a process that loads the share: every call of
// every entry shows the share's owner where the entry it looks at lies in the share, and the
// share's group where the share shows one; the real ones elsewhere. A call that fails fails as it
// does without the share.
TEST(OneOwnerShareChildTest, DISABLED_EveryCallShowsTheSharesOwnerInTheShare) {
    char const* const root = std::getenv(CASES_VARIABLE);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(::chdir(root), 0);
    bool const showsGroup = std::getenv(Testing::SHARE_GROUP_VARIABLE) != nullptr;
    for (Entry const& entry : ENTRIES) {
        for (Call const& call : calls()) {
            SCOPED_TRACE(std::string(entry.name) + ", " + call.name);
            bool const inShare = call.follows ? entry.reachedInShare : entry.linkInShare;
            Shown const real = systemsStatus(entry.path, call.follows);
            ASSERT_EQ(real.error, 0);
            Shown const shown = call.make(entry.path);
            ASSERT_EQ(shown.error, 0);
            EXPECT_EQ(shown.owner, inShare ? SHARE_OWNER : real.owner);
            EXPECT_EQ(shown.group, inShare && showsGroup ? SHARE_GROUP : real.group);
        }
    }
    // A missing entry and a path through a file fail as the system fails them.
    struct stat status {};
    errno = 0;
    EXPECT_EQ(::stat("share/missing", &status), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(::stat("share/file/", &status), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

// Every entry shown by every status call, with a process that loads the share: as a share that
// forces only its owner shows it (bindfs --force-user), and as one that shows a group too (NFS's
// all_squash, a mount's uid= and gid=).
TEST(OneOwnerShareTest, EveryStatusCallShowsTheSharesOwnerInTheShareAlone) {
    Testing::TemporaryFolder const folder{"tessra-one-owner-share"};
    makeCases(folder.path());
    for (std::optional<gid_t> const group : {std::optional<gid_t>(), std::optional<gid_t>(SHARE_GROUP)}) {
        SCOPED_TRACE(group ? "showing a group" : "showing the real groups");
        std::vector<std::pair<std::string, std::string>> variables = {
            {"LD_PRELOAD", TESSRA_ONE_OWNER_SHARE},
            // A sanitizer's runtime then no longer comes first among the libraries, which it refuses.
            {"ASAN_OPTIONS", Testing::addressSanitizerOptionsWith("verify_asan_link_order=0")},
            {Testing::SHARE_FOLDER_VARIABLE, (folder.path() / "share").string()},
            {Testing::SHARE_OWNER_VARIABLE, std::to_string(SHARE_OWNER)},
            {CASES_VARIABLE, folder.path().string()}};
        if (group) {
            variables.emplace_back(Testing::SHARE_GROUP_VARIABLE, std::to_string(*group));
        }
        Testing::ChildResult const result =
            Testing::runTestsInChild("OneOwnerShareChildTest.DISABLED_EveryCallShowsTheSharesOwnerInTheShare",
                                     {Testing::SHARE_GROUP_VARIABLE}, variables);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
    }
}

// Runs only when started by the test below, in a process that loads a Debian host's protections and
// then the share: the share's entries show its owner, and another user's link planted in a shared
// sticky folder beside the share is still not followed.
TEST(OneOwnerShareChildTest, DISABLED_TheProtectionsStillJudgeBesideTheShare) {
    char const* const root = std::getenv(CASES_VARIABLE);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(::chdir(root), 0);
    struct stat status {};
    ASSERT_EQ(::stat("share/file", &status), 0);
    EXPECT_EQ(status.st_uid, SHARE_OWNER);
    EXPECT_EQ(::stat("sticky/planted", &status), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(::lstat("sticky/planted", &status), 0);
    EXPECT_EQ(status.st_uid, Testing::OTHER_USER);
}

// The share and a Debian host's protections, both loaded into one process, each hand their calls
// on to the other: what the share shows is shown, and what the protections refuse is refused.
TEST(OneOwnerShareTest, TheShareLoadsBesideTheProtectionsOfADebianHost) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the administrator can plant another user's link";
    }
    Testing::TemporaryFolder const folder{"tessra-one-owner-share-beside"};
    makeCases(folder.path());
    fs::create_directory(folder.path() / "sticky");
    fs::create_symlink(folder.path() / "outside/file", folder.path() / "sticky/planted");
    ASSERT_EQ(::lchown((folder.path() / "sticky/planted").c_str(), Testing::OTHER_USER, Testing::OTHER_USER), 0);
    ASSERT_EQ(::chown((folder.path() / "sticky").c_str(), Testing::FOLDER_OWNER, Testing::FOLDER_OWNER), 0);
    ASSERT_EQ(::chmod((folder.path() / "sticky").c_str(), 01777), 0);
    Testing::ChildResult const result = Testing::runTestsInChild(
        "OneOwnerShareChildTest.DISABLED_TheProtectionsStillJudgeBesideTheShare", {Testing::SHARE_GROUP_VARIABLE},
        {{"LD_PRELOAD", std::string(TESSRA_SHARED_FOLDER_PROTECTIONS) + ":" + TESSRA_ONE_OWNER_SHARE},
         {"ASAN_OPTIONS", Testing::addressSanitizerOptionsWith("verify_asan_link_order=0")},
         {Testing::SHARE_FOLDER_VARIABLE, (folder.path() / "share").string()},
         {Testing::SHARE_OWNER_VARIABLE, std::to_string(SHARE_OWNER)},
         {CASES_VARIABLE, folder.path().string()}});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
}

} // namespace
} // namespace Tessra
