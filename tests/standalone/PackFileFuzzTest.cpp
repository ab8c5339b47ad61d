#include "standalone/PackFileVfs.h"

#include "standalone/PackFileWriter.h"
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

// Opens every entry of the pack and reads it to its end.
void readEverything(FilePath const& path) {
    PackFileVfs const vfs(path);
    for (char const* name : {"export.scn", "mesh.bin", "empty"}) {
        if (!vfs.fileExists(pathOf(name))) {
            continue;
        }
        AutoPtr<Io::SeekableBinaryInputStream> const stream = vfs.openForReading(pathOf(name));
        std::uint8_t buffer[256];
        while (stream->read(buffer, sizeof(buffer)) > 0) {
        }
    }
}

TEST(PackFileFuzzTest, DamagedPacksFailCleanly) {
    Testing::TemporaryFolder const folder;
    std::string const validPath = folder.file("valid.pack");
    {
        std::string const scene = "<scene><camera/></scene>";
        std::string const mesh(300, '\x5a');
        PackFileWriter writer(pathOf(validPath), 17);
        writer.add(String("export.scn"), reinterpret_cast<std::uint8_t const*>(scene.data()), std::int64_t(scene.size()),
                   true);
        writer.add(String("mesh.bin"), reinterpret_cast<std::uint8_t const*>(mesh.data()), std::int64_t(mesh.size()),
                   false);
        writer.add(String("empty"), nullptr, 0, true);
        writer.finish();
    }
    std::ifstream input(validPath, std::ios::binary);
    std::string const valid((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    readEverything(pathOf(validPath));

    std::string const casePath = folder.file("case.pack");
    long long const fed =
        Testing::fuzzReader(FuzzInput(reinterpret_cast<std::uint8_t const*>(valid.data()), valid.size()),
                            [&](FuzzInput const bytes) {
                                std::ofstream(casePath, std::ios::binary | std::ios::trunc)
                                    .write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
                                readEverything(pathOf(casePath));
                            });
    EXPECT_GT(fed, std::int64_t(valid.size()));
}

} // namespace
} // namespace Tessra
