/*
 * Checks the file systems that turn a path into a stream, an existence answer or an identity
 * number. One resolves names against a root directory, one takes plain paths, and one wraps
 * another and notes which files are read through it. The tests work on real files in a temporary
 * folder, and expected messages are built from that folder's path.
 */
#include "base/io/Vfs.h"
#include "base/io/FilesRead.h"
#include "base/io/RecordingVfs.h"
#include "base/system/Unix.h"
#include "tests/base/io/StreamFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Tessra;
using namespace Tessra::Io;
using Tessra::Io::Testing::readAllBytes;
using Tessra::Testing::TemporaryFolder;
using Tessra::Testing::writeFile;

namespace {

using Tessra::Testing::messageOf;

FilePath path(std::string const& text) {
    return FilePath(String(text.c_str()));
}

} // namespace

TEST(DirectoryVfsTest, ResolvesNamesInsideItsRoot) {
    TemporaryFolder dir;
    std::filesystem::create_directories(dir.file("root/a"));
    writeFile(dir.file("root/a/b.txt"), "inside");
    writeFile(dir.file("shared.txt"), "beside");
    DirectoryVfs const vfs(dir.filePath("root"));

    EXPECT_EQ(readAllBytes(*vfs.openForReading(path("a/b.txt"))), "inside");
    EXPECT_TRUE(vfs.fileExists(path("a/b.txt")));
    // A directory is there but is not a file, so the answer is false.
    EXPECT_FALSE(vfs.fileExists(path("a")));
    EXPECT_FALSE(vfs.fileExists(path("a/missing.txt")));
    // Scenes reach shared folders beside their own.
    EXPECT_EQ(readAllBytes(*vfs.openForReading(path("../shared.txt"))), "beside");

    // The message carries the resolved path, root included, and not the name that was passed in.
    EXPECT_EQ(messageOf([&] { vfs.openForReading(path("a/missing.txt")); }),
              "Cannot open/read/write file '" + dir.file("root/a/missing.txt") + "'");
    // Identifying a missing file adds the system's reason to the text, which opening it does not.
    EXPECT_EQ(messageOf([&] { vfs.fileId(path("a/missing.txt")); }),
              "Cannot open/read/write file '" + dir.file("root/a/missing.txt") + "': No such file or directory");
}

TEST(SystemVfsTest, OpensPlainPathsAndSharesIdentitiesWithDirectoryVfs) {
    TemporaryFolder dir;
    writeFile(dir.file("f.bin"), "plain");
    writeFile(dir.file("g.bin"), "other");
    SystemVfs const system;
    DirectoryVfs const directory(path(dir.path().string()));
    Abstract::VirtualFileSystem const& vfs = system;

    AutoPtr<SeekableBinaryInputStream> stream = vfs.openForReading(dir.filePath("f.bin"));
    // Skips two of the five bytes of plain, which also shows that the stream can seek.
    stream->seekg(2, SeekOrigin::Begin);
    EXPECT_EQ(readAllBytes(*stream), "ain");
    EXPECT_TRUE(vfs.fileExists(dir.filePath("f.bin")));
    EXPECT_FALSE(vfs.fileExists(path(dir.path().string())));

    std::uint64_t const id = vfs.fileId(dir.filePath("f.bin"));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(directory.fileId(path("f.bin")), id);
    // The identity belongs to the file and not to the spelling of its path: f.bin, ./f.bin and the
    // full path agree, even across two file systems.
    EXPECT_EQ(directory.fileId(path("./f.bin")), id);
    EXPECT_NE(directory.fileId(path("g.bin")), id);

    EXPECT_EQ(messageOf([&] { vfs.openForReading(dir.filePath("missing.bin")); }),
              "Cannot open/read/write file '" + dir.file("missing.bin") + "'");
}

// What a scene reads through its file system is noted by the file's identity, under the path the
// file was first read by: opened or identified (a texture shared from an earlier load), never merely
// looked for.
TEST(RecordingVfsTest, NotesTheFilesOnDiskOpenedOrIdentifiedThroughIt) {
    TemporaryFolder dir;
    std::filesystem::create_directories(dir.file("scene"));
    for (char const* const name : {"opened.bin", "identified.bin", "looked-for.bin"}) {
        writeFile(dir.file(name), name);
    }
    // Gives one file two paths, so the test can tell its identity from the path it was first read
    // by.
    std::filesystem::create_symlink(dir.file("opened.bin"), dir.file("scene/link.bin"));
    SharedPtr<FilesRead> const record = makeSharedPtr<FilesRead>();
    RecordingVfs const vfs(makeSharedPtr<DirectoryVfs>(dir.filePath("scene")), record);
    // Looks a file up by its identity on disk and returns the path it was noted under, or a dash
    // if it was not noted.
    auto const noted = [&](std::string const& name) {
        Optional<FilePath> const found = record->pathOf(Unix::identityOf(dir.filePath(name)).value());
        return found ? std::string(String::toNative(found->genericStr()).cStr()) : std::string("-");
    };

    // The link is read first, so the file is noted under the link's path. The second read uses the
    // file's own name and doesn't replace that entry.
    EXPECT_EQ(readAllBytes(*vfs.openForReading(path("link.bin"))), "opened.bin");
    EXPECT_EQ(readAllBytes(*vfs.openForReading(path("../opened.bin"))), "opened.bin");
    EXPECT_NE(vfs.fileId(path("../identified.bin")), 0u);
    EXPECT_TRUE(vfs.fileExists(path("../looked-for.bin")));

    EXPECT_EQ(noted("opened.bin"), dir.file("scene/link.bin"));
    // The noted path is the root joined with the name as given: the two dots stay in it
    // unresolved.
    EXPECT_EQ(noted("identified.bin"), dir.file("scene/../identified.bin"));
    EXPECT_EQ(noted("looked-for.bin"), "-");
}
