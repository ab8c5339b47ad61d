/*
 * Writes packs into a temporary folder with PackFileWriter and reads them back through
 * PackFileVfs. The fixture's pack() turns a list of entries into a finished file and returns its
 * path, which each round-trip test opens and compares with the same list. Other tests use unknown
 * names, files that are no packs and packs with damaged bytes, where the outcome must be a plain
 * false or an Exception.
 */
#include "standalone/PackFileVfs.h"

#include "standalone/PackFileWriter.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::writeFile;

using Bytes = std::vector<std::uint8_t>;

// The product alone would repeat every 256 bytes; the XOR with i >> 7 changes every 128 bytes, so
// data read from a wrong 256-byte block shows up. With salt 1, byte 128 is 3969 cut to 129, XOR 1,
// giving 128. Different salts keep the entries' contents apart.
Bytes pattern(std::size_t const size, unsigned const salt) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = std::uint8_t((i * 31 + salt) ^ (i >> 7));
    }
    return bytes;
}

// Reads from the stream's current position until a read returns 0, so after a seek it yields just
// the remainder.
Bytes readAll(Io::BinaryInputStream& stream) {
    Bytes bytes;
    std::uint8_t buffer[4096];
    while (std::int64_t const got = stream.read(buffer, sizeof(buffer))) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

FilePath pathOf(std::string const& text) {
    return FilePath(String::fromUtf8(text.c_str()));
}

struct Entry {
    std::string name;
    Bytes content;
    bool compressed;
};

class PackFileVfsTest : public ::testing::Test {
protected:
    // Finishes the file before returning, so callers can open the path at once. A second call in
    // one test needs another `file`, as the default name would be reused.
    std::string pack(std::vector<Entry> const& entries, std::string const& file = "test.pack") {
        std::string const path = mFolder.file(file);
        PackFileWriter writer(pathOf(path), 0xC0FFEEu);
        for (Entry const& entry : entries) {
            writer.add(String::fromUtf8(entry.name.c_str()), entry.content.data(), std::int64_t(entry.content.size()),
                       entry.compressed);
        }
        writer.finish();
        return path;
    }

    // The order matters: an entry's position here is the file id the tests expect, and the seek
    // test takes index 1 as the big uncompressed entry. Empty content appears both with and
    // without compression.
    std::vector<Entry> const mEntries{{"export.scn", pattern(1000, 1), true},
                                      {"meshes/big.tgeo", pattern(300000, 2), false},
                                      {"textures/empty.png", {}, true},
                                      {"textures/stored-empty", {}, false},
                                      {"maps/noise.bin", pattern(70000, 3), true}};
    Testing::TemporaryFolder mFolder;
};

TEST_F(PackFileVfsTest, StoredAndCompressedEntriesRoundTripByteExact) {
    PackFileVfs const vfs(pathOf(pack(mEntries)));
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        Entry const& entry = mEntries[i];
        SCOPED_TRACE(entry.name);
        FilePath const name = pathOf(entry.name);
        ASSERT_TRUE(vfs.fileExists(name));
        EXPECT_EQ(vfs.fileId(name), i);
        AutoPtr<Io::SeekableBinaryInputStream> const stream = vfs.openForReading(name);
        EXPECT_EQ(readAll(*stream), entry.content);
        EXPECT_TRUE(stream->eof());
    }
    // Windows separators in a request find the entry.
    EXPECT_TRUE(vfs.fileExists(pathOf("meshes\\big.tgeo")));
    // Differs from "export.scn" only in the case of its first letter, so lookup must be
    // case-sensitive.
    EXPECT_FALSE(vfs.fileExists(pathOf("Export.scn")));
}

TEST_F(PackFileVfsTest, SeeksInsideStoredEntriesDecipherFromThere) {
    PackFileVfs const vfs(pathOf(pack(mEntries)));
    AutoPtr<Io::SeekableBinaryInputStream> const stream = vfs.openForReading(pathOf("meshes/big.tgeo"));
    Bytes const& content = mEntries[1].content;
    // The targets go forward, then back from 123458 to 5, then to the last of the 300000 bytes, so
    // deciphering cannot rely on reading in sequence.
    for (std::int64_t const target : {std::int64_t(123457), std::int64_t(5), std::int64_t(299999)}) {
        stream->seekg(target, Io::SeekOrigin::Begin);
        std::uint8_t byte = 0;
        ASSERT_EQ(stream->read(&byte, 1), 1);
        EXPECT_EQ(byte, content[std::size_t(target)]) << target;
        EXPECT_EQ(stream->tellg(), target + 1);
    }
    // Lands on offset 299990, leaving exactly ten bytes to read.
    stream->seekg(-10, Io::SeekOrigin::End);
    EXPECT_EQ(readAll(*stream), Bytes(content.end() - 10, content.end()));

    // A seek outside the entry is refused and changes nothing.
    stream->seekg(100, Io::SeekOrigin::Begin);
    EXPECT_THROW(stream->seekg(-1, Io::SeekOrigin::Begin), Exception);
    EXPECT_THROW(stream->seekg(1, Io::SeekOrigin::End), Exception);
    EXPECT_EQ(stream->tellg(), 100);
    std::uint8_t byte = 0;
    // Reading on after the refused seeks shows that the deciphering still matches offset 100, not
    // just the position tellg() reports.
    ASSERT_EQ(stream->read(&byte, 1), 1);
    EXPECT_EQ(byte, content[100]);
}

TEST_F(PackFileVfsTest, UnknownNamesAreRefused) {
    PackFileVfs const vfs(pathOf(pack(mEntries)));
    EXPECT_EQ(Testing::messageOf([&] { vfs.fileId(pathOf("missing.scn")); }),
              "PackFileVfs::fileId() - fileName not recognized.");
    EXPECT_THROW(vfs.openForReading(pathOf("missing.scn")), Exception);
}

TEST_F(PackFileVfsTest, RecognisesPackFilesWithoutThrowing) {
    std::string const packPath = pack(mEntries);
    EXPECT_TRUE(PackFileVfs::isPackFile(pathOf(packPath)));
    EXPECT_FALSE(PackFileVfs::isPackFile(pathOf(mFolder.file("missing.pack"))));
    writeFile(mFolder.file("short.pack"), "abc");
    EXPECT_FALSE(PackFileVfs::isPackFile(pathOf(mFolder.file("short.pack"))));
    writeFile(mFolder.file("scene.scn"), "<scene></scene>");
    EXPECT_FALSE(PackFileVfs::isPackFile(pathOf(mFolder.file("scene.scn"))));

    std::string const wrongGuard = mFolder.file("wrong.pack");
    // The explicit length takes exactly four leading bytes, and the filler brings the file to 44
    // bytes. Unlike isPackFile(), the constructor reports a mismatch by throwing.
    writeFile(wrongGuard, std::string("\x21\x85\x54\x37", 4) + std::string(40, 'x'));
    EXPECT_EQ(Testing::messageOf([&] { PackFileVfs(pathOf(wrongGuard)); }), "checkGuard() failed. Guard: 911508769");
}

TEST_F(PackFileVfsTest, EmptyPackHasNoEntries) {
    PackFileVfs const vfs(pathOf(pack({})));
    EXPECT_FALSE(vfs.fileExists(pathOf("export.scn")));
}

TEST_F(PackFileVfsTest, DamagedFilesFailWithAnException) {
    std::string const packPath = pack(mEntries);
    std::ifstream input(packPath, std::ios::binary);
    std::string const original((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());

    // Works on a copy of the intact pack and overwrites its last eight bytes, where the index
    // length is kept, leaving everything before them as written.
    auto const withTrailer = [&](std::int64_t const length) {
        std::string damaged = original;
        damaged.replace(damaged.size() - 8, 8, reinterpret_cast<char const*>(&length), 8);
        return damaged;
    };
    // Cutting 20 bytes removes the eight-byte length and twelve bytes before it, so other data
    // then stands where the length is expected. A length equal to the file size cannot fit either,
    // since the length field itself takes up eight of those bytes.
    std::vector<std::string> const damaged = {
        original.substr(0, 6),                           // no seed word
        original.substr(0, original.size() - 20),        // index cut short
        withTrailer(std::int64_t(original.size())),      // index longer than the file
        withTrailer(std::int64_t(1) << 62),              // absurd index length
        withTrailer(3),                                  // index that does not inflate
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        std::string const path = mFolder.file("damaged" + std::to_string(i) + ".pack");
        writeFile(path, damaged[i]);
        EXPECT_THROW(PackFileVfs{pathOf(path)}, Exception) << i;
    }
}

} // namespace
} // namespace Tessra
