/*
 * Writes a pack with a compressed, an uncompressed and an empty entry, loads it into memory and
 * gives the bytes to Fuzzing::PackFile::read, first intact and then through Testing::fuzzReader,
 * while a second test replays the "PackFile" corpus through the same reader.
 */
#include "standalone/PackFileWriter.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/support/FuzzHarness.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace Tessra {
namespace {

using Testing::FuzzInput;

FilePath pathOf(std::string const& text) {
    return FilePath(String::fromUtf8(text.c_str()));
}

TEST(PackFileFuzzTest, DamagedPacksFailCleanly) {
    Testing::TemporaryFolder const folder;
    std::string const validPath = folder.file("valid.pack");
    {
        std::string const scene = "<scene><camera/></scene>";
        std::string const mesh(300, '\x5a');
        PackFileWriter writer(pathOf(validPath), 17);
        writer.add(String("export.scn"), reinterpret_cast<std::uint8_t const*>(scene.data()),
                   std::int64_t(scene.size()), true);
        writer.add(String("mesh.bin"), reinterpret_cast<std::uint8_t const*>(mesh.data()), std::int64_t(mesh.size()),
                   false);
        writer.add(String("empty"), nullptr, 0, true);
        writer.finish();
    }
    // The writer is finished and already destroyed here, at the end of its block, so the stream
    // reads the complete pack.
    std::ifstream input(validPath, std::ios::binary);
    std::string const valid((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    FuzzInput const bytes(reinterpret_cast<std::uint8_t const*>(valid.data()), valid.size());
    // The intact pack has to be accepted first: a reader that refused everything would otherwise
    // seem to handle damage well.
    ASSERT_TRUE(Fuzzing::PackFile::read(bytes));
    EXPECT_GT(Testing::fuzzReader(bytes, Fuzzing::PackFile::read), std::int64_t(valid.size()));
}

TEST(PackFileFuzzTest, CorpusReadsCleanly) {
    Testing::replayCorpus("PackFile", Fuzzing::PackFile::read);
}

} // namespace
} // namespace Tessra
