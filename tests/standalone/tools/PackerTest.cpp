#include "base/io/Stream.h"
#include "standalone/PackFileVfs.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Tessra {
namespace {

namespace fs = std::filesystem;
using Testing::ProgramResult;
using Testing::readFile;
using Testing::writeFile;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// An entry's bytes as the pack holds them; "<missing>" when the pack has no such entry.
std::string entryOf(PackFileVfs const& pack, std::string const& name) {
    FilePath const path(String::fromUtf8(name.c_str()));
    if (!pack.fileExists(path)) {
        return "<missing>";
    }
    AutoPtr<Io::SeekableBinaryInputStream> const stream = pack.openForReading(path);
    std::string bytes(1024, '\0');
    bytes.resize(std::size_t(stream->read(bytes.data(), std::int64_t(bytes.size()))));
    return bytes;
}

// A folder to pack with a file and a subfolder, and a file and a folder beside it.
class PackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(mRoot.path() / "scene" / "sub");
        fs::create_directories(mRoot.path() / "outside-folder");
        writeFile(mRoot.path() / "scene" / "a.txt", "a");
        writeFile(mRoot.path() / "scene" / "sub" / "b.txt", "b");
        writeFile(mRoot.path() / "outside.txt", "secret");
        writeFile(mRoot.path() / "outside-folder" / "c.txt", "secret too");
    }

    ProgramResult pack() const {
        return Testing::runProgram(TESSRA_PACKER_PROGRAM, {mPack, (mRoot.path() / "scene").string()});
    }

    Testing::TemporaryFolder const mRoot{"tessra-packer"};
    std::string const mPack = mRoot.file("scene.pack");
};

// Links inside the folder are followed and packed under their own names, inside the folder.
TEST_F(PackerTest, LinksInsideTheFolderArePackedUnderTheirNames) {
    fs::create_symlink("a.txt", mRoot.path() / "scene" / "linked-file");
    fs::create_symlink("sub", mRoot.path() / "scene" / "linked-folder");
    fs::create_symlink(mRoot.path() / "scene" / "sub" / "b.txt", mRoot.path() / "scene" / "sub" / "absolute");
    ProgramResult const result = pack();
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    PackFileVfs const packed(FilePath(String::fromUtf8(mPack.c_str())));
    EXPECT_EQ(entryOf(packed, "a.txt"), "a");
    EXPECT_EQ(entryOf(packed, "sub/b.txt"), "b");
    EXPECT_EQ(entryOf(packed, "linked-file"), "a");
    EXPECT_EQ(entryOf(packed, "linked-folder/b.txt"), "b");
    EXPECT_EQ(entryOf(packed, "sub/absolute"), "b");
    EXPECT_EQ(entryOf(packed, "linked-folder/absolute"), "b");
}

// A link that leads out of the folder (to a file, to a folder, back to the folder itself) is
// refused with a message naming it; no pack is written and a previous one stays.
TEST_F(PackerTest, LinksLeadingOutOfTheFolderAreRefused) {
    struct Case {
        std::string name;
        fs::path target;
        std::string message;
    };
    std::string const outside = (mRoot.path() / "outside.txt").string();
    std::string const outsideFolder = (mRoot.path() / "outside-folder").string();
    std::vector<Case> const cases = {
        {"escape", "../outside.txt",
         "ERROR: The link 'escape' leads out of the packed folder to '" + outside +
             "'; only links to files and folders inside it are packed\n"},
        {"deep", "../../../../../../../../.." + outside,
         "ERROR: The link 'sub/deep' leads out of the packed folder to '" + outside +
             "'; only links to files and folders inside it are packed\n"},
        {"folder", outsideFolder,
         "ERROR: The link 'folder' leads out of the packed folder to '" + outsideFolder +
             "'; only links to files and folders inside it are packed\n"},
        {"loop", "..", "ERROR: The link 'sub/loop' leads to a folder that contains it\n"},
        {"dangling", "missing.txt",
         "ERROR: The link 'dangling' names nothing that can be read: No such file or directory\n"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(mPack, "previous pack");
        bool const inSub = test.name == "deep" || test.name == "loop";
        fs::path const link = mRoot.path() / "scene" / (inSub ? "sub" : "") / test.name;
        fs::create_symlink(test.target, link);
        ProgramResult const result = pack();
        fs::remove(link);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError, test.message);
        EXPECT_EQ(readFile(mPack), "previous pack");
    }
}

} // namespace
} // namespace Tessra
