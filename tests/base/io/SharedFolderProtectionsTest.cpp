// The tests' stand-in for the protections of shared sticky folders that a Debian host's kernel sets
// (tests/support/SharedFolderProtectionsPreload.cpp), against the kernel's rules: files, FIFOs and
// links planted by their owners in folders of every kind, and the calls that meet them, made by a
// process that loads the library.
#include "tests/support/ChildProcess.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/SanitizerOptions.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::FOLDER_OWNER;
using Testing::OTHER_USER;

// The test plants other users' entries, which only the administrator can: it runs as root.
constexpr uid_t THIS_USER = 0;
// The variable that tells the child where the parent planted the cases.
constexpr char const* CASES_VARIABLE = "TESSRA_PLANTED_CASES";

enum class Kind { REGULAR, FIFO, LINK };

// An entry "shared/entry" of `kind` and `owner` in a folder "shared" of FOLDER_OWNER with
// `folderMode`, and the errno the kernel gives the calls that the protections judge it by.
struct Planted {
    char const* name;
    mode_t folderMode;
    Kind kind;
    uid_t owner;
    int expected;
};

Planted const PLANTED[] = {
    {"this user's file in a shared sticky folder", 01777, Kind::REGULAR, THIS_USER, 0},
    {"the folder owner's file in a shared sticky folder", 01777, Kind::REGULAR, FOLDER_OWNER, 0},
    {"a third user's file in a shared sticky folder", 01777, Kind::REGULAR, OTHER_USER, EACCES},
    {"a third user's file in a sticky folder its group may write", 01775, Kind::REGULAR, OTHER_USER, EACCES},
    {"a third user's file in a folder every user may write, not sticky", 0777, Kind::REGULAR, OTHER_USER, 0},
    {"a third user's file in a sticky folder only its owner may write", 01755, Kind::REGULAR, OTHER_USER, 0},
    {"this user's FIFO in a shared sticky folder", 01777, Kind::FIFO, THIS_USER, 0},
    {"the folder owner's FIFO in a shared sticky folder", 01777, Kind::FIFO, FOLDER_OWNER, 0},
    {"a third user's FIFO in a shared sticky folder", 01777, Kind::FIFO, OTHER_USER, EACCES},
    {"a third user's FIFO in a sticky folder its group may write", 01775, Kind::FIFO, OTHER_USER, 0},
    {"a third user's FIFO in a folder every user may write, not sticky", 0777, Kind::FIFO, OTHER_USER, 0},
    {"a third user's FIFO in a sticky folder only its owner may write", 01755, Kind::FIFO, OTHER_USER, 0},
    {"this user's link in a shared sticky folder", 01777, Kind::LINK, THIS_USER, 0},
    {"the folder owner's link in a shared sticky folder", 01777, Kind::LINK, FOLDER_OWNER, 0},
    {"a third user's link in a shared sticky folder", 01777, Kind::LINK, OTHER_USER, EACCES},
    {"a third user's link in a sticky folder its group may write", 01775, Kind::LINK, OTHER_USER, 0},
    {"a third user's link in a folder every user may write, not sticky", 0777, Kind::LINK, OTHER_USER, 0},
    {"a third user's link in a sticky folder only its owner may write", 01755, Kind::LINK, OTHER_USER, 0},
};

// A file "file" of `owner` with `mode` in a folder of this user's, a link "mine" of this user's to
// it, and the errno the kernel gives a hard link to it, with CAP_FOWNER held or not.
struct HardLinked {
    char const* name;
    Kind kind;
    uid_t owner;
    mode_t mode;
    bool withFowner;
    int expected;
};

HardLinked const HARD_LINKED[] = {
    {"this user's file", Kind::REGULAR, THIS_USER, 0600, false, 0},
    {"another user's file this user may read and write", Kind::REGULAR, OTHER_USER, 0666, false, 0},
    {"another user's file this user may not write", Kind::REGULAR, OTHER_USER, 0644, false, EPERM},
    {"another user's setuid file", Kind::REGULAR, OTHER_USER, 04666, false, EPERM},
    {"another user's setgid program", Kind::REGULAR, OTHER_USER, 02676, false, EPERM},
    {"another user's setgid file that does not run", Kind::REGULAR, OTHER_USER, 02666, false, 0},
    {"another user's FIFO", Kind::FIFO, OTHER_USER, 0666, false, EPERM},
    {"another user's file, by a holder of CAP_FOWNER", Kind::REGULAR, OTHER_USER, 0600, true, 0},
    {"another user's FIFO, by a holder of CAP_FOWNER", Kind::FIFO, OTHER_USER, 0600, true, 0},
};

fs::path plantedFolder(fs::path const& root, std::size_t const index) {
    return root / ("planted-" + std::to_string(index));
}

fs::path hardLinkedFolder(fs::path const& root, std::size_t const index) {
    return root / ("hard-linked-" + std::to_string(index));
}

void makeEntry(fs::path const& path, Kind const kind) {
    if (kind == Kind::FIFO) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
        Testing::writeFile(path, "old");
    }
}

// In the case's folder: "target", this user's file that the links lead to; "shared" with the entry;
// for a link, beside it "shared/into" to the case's folder and "shared/dangling" to the missing
// "created", of the same owner; and "mine", this user's link to the entry.
void plant(fs::path const& folder, Planted const& test) {
    fs::path const shared = folder / "shared";
    fs::create_directories(shared);
    Testing::writeFile(folder / "target", "target");
    fs::create_symlink(shared / "entry", folder / "mine");
    if (test.kind == Kind::LINK) {
        fs::create_symlink(folder / "target", shared / "entry");
        fs::create_symlink(folder, shared / "into");
        fs::create_symlink(folder / "created", shared / "dangling");
        for (char const* const name : {"entry", "into", "dangling"}) {
            ASSERT_EQ(::lchown((shared / name).c_str(), test.owner, test.owner), 0);
        }
    } else {
        makeEntry(shared / "entry", test.kind);
        ASSERT_EQ(::chown((shared / "entry").c_str(), test.owner, test.owner), 0);
        ASSERT_EQ(::chmod((shared / "entry").c_str(), 0666), 0);
    }
    ASSERT_EQ(::chown(shared.c_str(), FOLDER_OWNER, FOLDER_OWNER), 0);
    ASSERT_EQ(::chmod(shared.c_str(), test.folderMode), 0);
}

void plant(fs::path const& folder, HardLinked const& test) {
    fs::create_directories(folder);
    makeEntry(folder / "file", test.kind);
    ASSERT_EQ(::chown((folder / "file").c_str(), test.owner, test.owner), 0);
    ASSERT_EQ(::chmod((folder / "file").c_str(), test.mode), 0);
    fs::create_symlink(folder / "file", folder / "mine");
}

// 0 when the call succeeded, else its errno; what it opened is closed.
int answerOfDescriptor(int const descriptor) {
    if (descriptor < 0) {
        return errno;
    }
    ::close(descriptor);
    return 0;
}

int answerOfStream(std::FILE* const stream) {
    if (stream == nullptr) {
        return errno;
    }
    std::fclose(stream);
    return 0;
}

int answerOf(int const result) {
    return result == 0 ? 0 : errno;
}

// A call on a case's folder, and the errno it gets where the case's own is not the answer.
struct Call {
    char const* name;
    std::function<int(fs::path const&)> make;
    // -1: the case's own errno.
    int always = -1;
};

fs::path entryOf(fs::path const& folder) {
    return folder / "shared/entry";
}

// The opens that may create, which meet the file planted; the opens that do not create or that
// must create are not judged.
std::vector<Call> const& regularFileCalls() {
    static std::vector<Call> const calls = {
        {"open, creating",
         [](fs::path const& f) { return answerOfDescriptor(::open(entryOf(f).c_str(), O_WRONLY | O_CREAT, 0600)); }},
        {"open64, creating",
         [](fs::path const& f) { return answerOfDescriptor(::open64(entryOf(f).c_str(), O_WRONLY | O_CREAT, 0600)); }},
        {"openat in the folder's descriptor, creating",
         [](fs::path const& f) {
             int const shared = ::open((f / "shared").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
             int const answer =
                 answerOfDescriptor(::openat(shared, "entry", O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600));
             ::close(shared);
             return answer;
         }},
        {"creat", [](fs::path const& f) { return answerOfDescriptor(::creat(entryOf(f).c_str(), 0600)); }},
        {"fopen to append", [](fs::path const& f) { return answerOfStream(std::fopen(entryOf(f).c_str(), "a")); }},
        {"fopen64 to write", [](fs::path const& f) { return answerOfStream(::fopen64(entryOf(f).c_str(), "w")); }},
        {"this user's link to it, creating",
         [](fs::path const& f) { return answerOfDescriptor(::open((f / "mine").c_str(), O_WRONLY | O_CREAT, 0600)); }},
        {"open without creating",
         [](fs::path const& f) { return answerOfDescriptor(::open(entryOf(f).c_str(), O_WRONLY)); }, 0},
        {"open that must create",
         [](fs::path const& f) {
             return answerOfDescriptor(::open(entryOf(f).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
         },
         EEXIST},
    };
    return calls;
}

// The same for the FIFO planted, read without waiting for a writer.
std::vector<Call> const& fifoCalls() {
    static std::vector<Call> const calls = {
        {"open, creating",
         [](fs::path const& f) {
             return answerOfDescriptor(::open(entryOf(f).c_str(), O_RDONLY | O_NONBLOCK | O_CREAT, 0600));
         }},
        {"openat, creating",
         [](fs::path const& f) {
             return answerOfDescriptor(::openat(AT_FDCWD, entryOf(f).c_str(), O_RDONLY | O_NONBLOCK | O_CREAT, 0600));
         }},
        {"open without creating",
         [](fs::path const& f) { return answerOfDescriptor(::open(entryOf(f).c_str(), O_RDONLY | O_NONBLOCK)); }, 0},
    };
    return calls;
}

// The calls that follow a link at the end of a path; the kernel judges no link within a path, nor
// a call that does not follow the last one.
std::vector<Call> const& linkCalls() {
    static std::vector<Call> const calls = {
        {"open", [](fs::path const& f) { return answerOfDescriptor(::open(entryOf(f).c_str(), O_RDONLY)); }},
        {"openat",
         [](fs::path const& f) { return answerOfDescriptor(::openat(AT_FDCWD, entryOf(f).c_str(), O_RDONLY)); }},
        {"fopen", [](fs::path const& f) { return answerOfStream(std::fopen(entryOf(f).c_str(), "r")); }},
        {"stat",
         [](fs::path const& f) {
             struct stat s {};
             return answerOf(::stat(entryOf(f).c_str(), &s));
         }},
        {"fstatat",
         [](fs::path const& f) {
             struct stat s {};
             return answerOf(::fstatat(AT_FDCWD, entryOf(f).c_str(), &s, 0));
         }},
        {"statx",
         [](fs::path const& f) {
             struct statx s {};
             return answerOf(::statx(AT_FDCWD, entryOf(f).c_str(), 0, STATX_BASIC_STATS, &s));
         }},
        {"access", [](fs::path const& f) { return answerOf(::access(entryOf(f).c_str(), F_OK)); }},
        {"faccessat", [](fs::path const& f) { return answerOf(::faccessat(AT_FDCWD, entryOf(f).c_str(), R_OK, 0)); }},
        {"a path that ends in a slash",
         [](fs::path const& f) {
             struct stat s {};
             return answerOf(::stat((f / "shared/into/").c_str(), &s));
         }},
        {"this user's link to it",
         [](fs::path const& f) { return answerOfDescriptor(::open((f / "mine").c_str(), O_RDONLY)); }},
        {"a dangling link, creating its target",
         [](fs::path const& f) {
             return answerOfDescriptor(::open((f / "shared/dangling").c_str(), O_WRONLY | O_CREAT, 0600));
         }},
        {"a link within the path",
         [](fs::path const& f) { return answerOfDescriptor(::open((f / "shared/into/target").c_str(), O_RDONLY)); }, 0},
        {"lstat",
         [](fs::path const& f) {
             struct stat s {};
             return answerOf(::lstat(entryOf(f).c_str(), &s));
         },
         0},
        {"fstatat without following",
         [](fs::path const& f) {
             struct stat s {};
             return answerOf(::fstatat(AT_FDCWD, entryOf(f).c_str(), &s, AT_SYMLINK_NOFOLLOW));
         },
         0},
        {"open without following",
         [](fs::path const& f) { return answerOfDescriptor(::open(entryOf(f).c_str(), O_RDONLY | O_NOFOLLOW)); },
         ELOOP},
    };
    return calls;
}

// The hard links to the case's file; each made is removed again.
std::vector<Call> const& hardLinkCalls() {
    auto const linked = [](int const answer, fs::path const& folder) {
        ::unlink((folder / "second").c_str());
        return answer;
    };
    static std::vector<Call> const calls = {
        {"link",
         [=](fs::path const& f) { return linked(answerOf(::link((f / "file").c_str(), (f / "second").c_str())), f); }},
        {"linkat",
         [=](fs::path const& f) {
             return linked(answerOf(::linkat(AT_FDCWD, (f / "file").c_str(), AT_FDCWD, (f / "second").c_str(), 0)), f);
         }},
        {"linkat through this user's link",
         [=](fs::path const& f) {
             return linked(answerOf(::linkat(AT_FDCWD, (f / "mine").c_str(), AT_FDCWD, (f / "second").c_str(),
                                             AT_SYMLINK_FOLLOW)),
                           f);
         }},
        {"link over a name that is taken",
         [=](fs::path const& f) { return answerOf(::link((f / "file").c_str(), (f / "mine").c_str())); }, EEXIST},
    };
    return calls;
}

// This process without the capabilities that let root link and reach any file, for the scope.
class WithoutFileCapabilities {
public:
    explicit WithoutFileCapabilities(bool const keepFowner) {
        ::syscall(SYS_capget, &mHeader, mBefore);
        __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3];
        std::copy(std::begin(mBefore), std::end(mBefore), std::begin(reduced));
        for (int const capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            if (capability != CAP_FOWNER || !keepFowner) {
                reduced[capability / BITS].effective &= ~(1u << (capability % BITS));
            }
        }
        ::syscall(SYS_capset, &mHeader, reduced);
    }
    WithoutFileCapabilities(WithoutFileCapabilities const&) = delete;
    WithoutFileCapabilities& operator=(WithoutFileCapabilities const&) = delete;
    ~WithoutFileCapabilities() { ::syscall(SYS_capset, &mHeader, mBefore); }

private:
    static constexpr int BITS = 32;
    __user_cap_header_struct mHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct mBefore[_LINUX_CAPABILITY_U32S_3]{};
};

// Runs only when started by the test below, in a process that loads the protections: each call
// on each case the parent planted gets the kernel's answer.
TEST(SharedFolderProtectionsChildTest, DISABLED_CallsOnThePlantedCases) {
    char const* const root = std::getenv(CASES_VARIABLE);
    ASSERT_NE(root, nullptr);
    for (std::size_t index = 0; index < std::size(PLANTED); ++index) {
        Planted const& test = PLANTED[index];
        for (Call const& call : test.kind == Kind::LINK   ? linkCalls()
                                : test.kind == Kind::FIFO ? fifoCalls()
                                                          : regularFileCalls()) {
            SCOPED_TRACE(std::string(test.name) + ", " + call.name);
            EXPECT_EQ(call.make(plantedFolder(root, index)), call.always < 0 ? test.expected : call.always);
        }
    }
    for (std::size_t index = 0; index < std::size(HARD_LINKED); ++index) {
        HardLinked const& test = HARD_LINKED[index];
        WithoutFileCapabilities const reduced(test.withFowner);
        for (Call const& call : hardLinkCalls()) {
            SCOPED_TRACE(std::string(test.name) + ", " + call.name);
            EXPECT_EQ(call.make(hardLinkedFolder(root, index)), call.always < 0 ? test.expected : call.always);
        }
    }
}

// Every case planted as its owner would, then met by a process that loads the protections: a
// creating open of another user's file or FIFO, following another user's link and hard-linking
// another user's file are refused as the kernel of a Debian host refuses them, root included, and
// nothing else is. A refused open makes nothing and a refused write leaves the file as it was.
TEST(SharedFolderProtectionsTest, EachPlantedCaseGetsTheKernelsAnswer) {
    if (::geteuid() != THIS_USER) {
        GTEST_SKIP() << "only the administrator can plant files, FIFOs and links of other users";
    }
    Testing::TemporaryFolder const folder{"tessra-shared-folder-protections"};
    for (std::size_t index = 0; index < std::size(PLANTED); ++index) {
        SCOPED_TRACE(PLANTED[index].name);
        plant(plantedFolder(folder.path(), index), PLANTED[index]);
    }
    for (std::size_t index = 0; index < std::size(HARD_LINKED); ++index) {
        SCOPED_TRACE(HARD_LINKED[index].name);
        plant(hardLinkedFolder(folder.path(), index), HARD_LINKED[index]);
    }
    Testing::ChildResult const result = Testing::runTestsInChild(
        "SharedFolderProtectionsChildTest.DISABLED_CallsOnThePlantedCases", {},
        {{"LD_PRELOAD", TESSRA_SHARED_FOLDER_PROTECTIONS},
         // A sanitizer's runtime then no longer comes first among the libraries, which it refuses.
         {"ASAN_OPTIONS", Testing::addressSanitizerOptionsWith("verify_asan_link_order=0")},
         {CASES_VARIABLE, folder.path().string()}});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    for (std::size_t index = 0; index < std::size(PLANTED); ++index) {
        SCOPED_TRACE(PLANTED[index].name);
        fs::path const planted = plantedFolder(folder.path(), index);
        if (PLANTED[index].expected != 0) {
            EXPECT_FALSE(fs::exists(planted / "created"));
        }
        if (PLANTED[index].expected != 0 && PLANTED[index].kind == Kind::REGULAR) {
            EXPECT_EQ(Testing::readFile(planted / "shared/entry"), "old");
        }
    }
}

} // namespace
} // namespace Tessra
