/*
 * Checks what the reader learns when a file is opened: the header properties, the error text for
 * files it rejects, and the defaults for lines that are absent. Most files come from
 * TGeoFileLayout and headerText; where a test needs an order or a count that these do not give, it
 * writes the bytes with ByteWriter. Damaged files are made by patching a valid one at offsets
 * computed from its layout. Mesh data matters here mainly to show that a rejected file delivers
 * nothing and that the compression setting takes effect.
 */
#include "renderer/meshFiles/TGeoMeshFile.h"

#include "tests/renderer/meshFiles/MemoryVfs.h"
#include "tests/renderer/meshFiles/RecordingSnapshot.h"
#include "tests/renderer/meshFiles/TGeoTestFiles.h"

#include <gtest/gtest.h>

#include <limits>

namespace Tessra::Io {
namespace {

using namespace Testing;

// The extension is not that of the format, so these tests also show that the reader goes by the
// content and not by the name.
std::string const PATH = "mesh.foo";

// The vfs is handed over and not kept here, so the reader has to hold its own share of it for the
// reads that follow.
AutoPtr<TGeoMeshFile> openBytes(std::string bytes) {
    return makeAutoPtr<TGeoMeshFile>(FilePath(String(PATH.c_str())),
                                     SharedPtr<Abstract::VirtualFileSystem const>(vfsWithFile(PATH, std::move(bytes))));
}

// A version 5 file of one snapshot whose header holds the given lines after the standard ones.
std::string fileWithHeaderLines(std::string const& lines, int const snapshotCount = 1, int const version = 5) {
    TGeoFileLayout layout;
    layout.version = version;
    // The given lines come after the standard ones. Where a later line repeats a property its
    // value wins, which lets a test override the snapshot count written by headerText.
    layout.header = headerText(version, snapshotCount, true, lines);
    for (int i = 0; i < (snapshotCount > 0 ? snapshotCount : 0); ++i) {
        layout.snapshots.push_back(standardSections(fullRecord(oneTriangle(), version), {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}));
    }
    return layout.build();
}

std::string withByteAt(std::string bytes, std::size_t const at, std::string const& replacement) {
    // Overwrites as many bytes as the replacement has, so the length and all other offsets stay
    // the same. A replacement can be longer than one byte, such as the 8-byte sizes below.
    return bytes.replace(at, replacement.size(), replacement);
}

// The length is written as given and may disagree with the text, which is how a test claims a
// header that is longer than the file.
std::string headerOnly(char const kind, std::int32_t const length, std::string const& text) {
    return ByteWriter().put(kind).put(length).append(text).str();
}

// The offset of the first byte after the header of a file made by fileWithHeaderLines("").
std::size_t afterHeader() {
    return 1 + 4 + headerText(5, 1).size();
}

TEST(TGeoMetadataTest, BadFilesReportWhy) {
    struct Case {
        char const* name;
        std::string bytes;
        std::string error;
    };
    std::string const valid = fileWithHeaderLines("");
    // These offsets hold for version 5 with one snapshot. A 4-byte word follows the header, then
    // the table: start marker (4), one 8-byte offset, end marker (4). Behind the end marker come
    // two more 4-byte fields and then the 8-byte size of the first section.
    std::size_t const table = afterHeader() + 4;
    std::size_t const tableEnd = table + 4 + 8;
    std::size_t const firstSectionSize = tableEnd + 4 + 4 + 4;
    // A wrong kind byte or a negative header length means the file is not of this format, while
    // data that ends too early is reported as a stream error. The cut at table + 6 keeps the start
    // marker and 2 of the 8 offset bytes. In the kind 'B' case the header text is exactly 39 bytes
    // long, so the header is complete and no data is left for the claimed snapshots.
    Case const cases[] = {
        {"Wavefront text", "# exported\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1/1 2/2/2 3/3/3\n", "Not a Tessra proxy file."},
        {"empty file", "", "Not a Tessra proxy file."},
        {"only a wrong kind byte", "X", "Not a Tessra proxy file."},
        {"negative header length", headerOnly('C', -1, "Version: 5\n"), "Not a Tessra proxy file."},
        {"bad table start marker", withByteAt(valid, table, "\x01"), "Invalid header, missing animation table."},
        {"bad table end marker", withByteAt(valid, tableEnd, "\x01"), "Invalid header, corrupted animation table."},
        {"Compressed: yes", fileWithHeaderLines("Compressed: yes\n"),
         "Error while reading the file. Invalid 'Compressed' property value: yes"},
        {"header longer than the file", headerOnly('C', 1000, "Version: 5\n"),
         "Error while reading the file. Could not load object from the stream."},
        {"kind byte without header length", "C", "Error while reading the file. Could not load object from the stream."},
        {"file cut inside the offset table", valid.substr(0, table + 6),
         "Error while reading the file. Could not load object from the stream."},
        {"negative section size", withByteAt(valid, firstSectionSize, ByteWriter().put(std::int64_t(-12)).str()),
         "Error while reading the file. Could not load object from the stream."},
        {"section size past the end", withByteAt(valid, firstSectionSize, ByteWriter().put(std::int64_t(1) << 40).str()),
         "Error while reading the file. Could not load object from the stream."},
        {"offset table larger than the file", fileWithHeaderLines("Animation snapshot count: 1000000000\n"),
         "Error while reading the file. Could not load object from the stream."},
        {"kind B claiming more snapshots than bytes", headerOnly('B', 39, "Animation snapshot count: 2000000000\n\n\n"),
         "Error while reading the file. Could not load object from the stream."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        AutoPtr<TGeoMeshFile> const file = openBytes(c.bytes);
        EXPECT_FALSE(file->isOk());
        EXPECT_EQ(file->getErrorDescription(), String(c.error.c_str()));
        // The count is 0 after a failure even where the header was read and announced snapshots,
        // so a loop over the snapshots does nothing.
        EXPECT_EQ(file->getAnimationSnapshotCount(), 0);
        RecordingSnapshot snapshot;
        EXPECT_FALSE(file->getAnimationSnapshot(0, snapshot));
        EXPECT_TRUE(file->getAnimationSnapshotBBox(0).isEmpty());
    }
}

TEST(TGeoMetadataTest, MissingFile) {
    TGeoMeshFile const file(FilePath(String("absent.tgeo")),
                            SharedPtr<Abstract::VirtualFileSystem const>(makeSharedPtr<MemoryVfs>()));
    EXPECT_FALSE(file.isOk());
    EXPECT_EQ(file.getErrorDescription(), String("File does not exist!"));
    RecordingSnapshot snapshot;
    EXPECT_FALSE(file.getAnimationSnapshot(0, snapshot));
}

TEST(TGeoMetadataTest, ReadsHeaderProperties) {
    // The values carry spaces, a tab and a carriage return at their ends, and the expected results
    // have none of them. TRUE in capitals has to be accepted as well.
    std::string const lines = "Original material name:   Steel \n"
                              "Original object name: \tTeapot 01\r\n"
                              "Scale: 0.0254\n"
                              "Animation time start: 160000\n"
                              "Time per animation snapshot [microseconds]: 41666\n"
                              "Original object name: Teapot 02\n"
                              "Number of faces: 1\n"
                              "Compressed:  TRUE \n";
    AutoPtr<TGeoMeshFile> const file = openBytes(fileWithHeaderLines(lines, 2));
    ASSERT_TRUE(file->isOk()) << file->getErrorDescription().asciiStr();
    EXPECT_EQ(file->getMaterialName(), String("Steel"));
    // The later line wins.
    EXPECT_EQ(file->getObjectName(), String("Teapot 02"));
    EXPECT_EQ(file->getScale(), 0.0254f);
    EXPECT_EQ(file->getAnimationTimeStart(), 160000);
    EXPECT_EQ(file->getTimePerAnimationSnapshot(), 41666);
    EXPECT_EQ(file->getAnimationSnapshotCount(), 2);
}

// Properties of the older tags and of files without some lines.
TEST(TGeoMetadataTest, OlderTagsAndDefaults) {
    // A snapshotCount of -1 leaves the standard count line out of the header, so that the default
    // or the older tag decides.
    struct Case {
        char const* name;
        int version;
        std::string lines;
        int snapshotCount;
        std::int64_t timeStart;
        std::int64_t timePerSnapshot;
    };
    // The tick result matches 160 * 1000000 / 4800 = 33333.3, cut to 33333. With
    // 9000000000000000000 ticks the same conversion would exceed 64 bits, so the largest value is
    // expected instead of a wrapped one. The time start of version 2 is divided by 4800000000:
    // 48000000000 becomes 10.
    Case const cases[] = {
        {"no count line means one snapshot", 5, "", -1, 0, 0},
        {"samples count tag", 5, "Animation samples count: 2\n", -1, 0, 0},
        {"ticks are converted and truncated", 5, "Ticks per animation sample: 160\n", 1, 0, 33333},
        {"sample period in microseconds", 5, "Time per animation sample [microseconds]: 500\n", 1, 0, 500},
        {"time start of version 2 is rescaled", 2, "Animation time start: 48000000000\n", 1, 10, 0},
        {"time start of version 3 is kept", 3, "Animation time start: 48000000000\n", 1, 48000000000, 0},
        {"a number that does not parse gives 0", 5, "Animation time start: soon\n", 1, 0, 0},
        {"huge tick counts saturate", 5, "Ticks per animation sample: 9000000000000000000\n", 1, 0,
         std::numeric_limits<std::int64_t>::max()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TGeoFileLayout layout;
        layout.version = c.version;
        layout.header = headerText(c.version, c.snapshotCount, true, c.lines);
        // Without a standard count line, the case with no lines at all expects the default of 1
        // and the other one the 2 that its older tag states. The file must really contain that
        // many snapshots to open.
        int const snapshots = c.snapshotCount < 0 ? (c.lines.empty() ? 1 : 2) : c.snapshotCount;
        for (int i = 0; i < snapshots; ++i) {
            layout.snapshots.push_back({{TGeo::MESH_SECTION_TAG, fullRecord(oneTriangle(), c.version)}});
        }
        AutoPtr<TGeoMeshFile> const file = openBytes(layout.build());
        ASSERT_TRUE(file->isOk()) << file->getErrorDescription().asciiStr();
        EXPECT_EQ(file->getAnimationSnapshotCount(), snapshots);
        EXPECT_EQ(file->getAnimationTimeStart(), c.timeStart);
        EXPECT_EQ(file->getTimePerAnimationSnapshot(), c.timePerSnapshot);
        EXPECT_EQ(file->getScale(), 1.f);
    }
}

// The rescaling of the time start follows the version known at its line.
TEST(TGeoMetadataTest, TimeStartBeforeTheVersionLineIsRescaled) {
    // The time start comes before the version line, an order that fileWithHeaderLines cannot
    // produce. No version is known at that point, so the older scale applies: 96000000000 /
    // 4800000000 = 20, although the file then declares version 5.
    std::string const header = "Animation time start: 96000000000\nVersion: 5\n";
    // The single table entry is the absolute offset of the snapshot, just behind the table's end
    // marker. With a header of 45 bytes that is 1 + 4 + 45 + 4 + 4 + 8 + 4 = 70, where the
    // end-of-snapshot marker stands.
    std::string const bytes = ByteWriter()
                                  .put('C')
                                  .put(std::int32_t(header.size()))
                                  .append(header)
                                  .put(std::uint32_t(0))
                                  .put(TGeo::TABLE_START_MARKER)
                                  .put(std::int64_t(1 + 4 + header.size() + 4 + 4 + 8 + 4))
                                  .put(TGeo::TABLE_END_MARKER)
                                  .put(TGeo::END_OF_SNAPSHOT_MARKER)
                                  .str();
    AutoPtr<TGeoMeshFile> const file = openBytes(bytes);
    ASSERT_TRUE(file->isOk()) << file->getErrorDescription().asciiStr();
    EXPECT_EQ(file->getAnimationTimeStart(), 20);
    // The snapshot has no sections at all.
    RecordingSnapshot snapshot;
    EXPECT_FALSE(file->getAnimationSnapshot(0, snapshot));
}

TEST(TGeoMetadataTest, CompressedSettingDecidesHowSectionsAreRead) {
    for (char const* value : {"false", "FALSE", " False \t"}) {
        SCOPED_TRACE(value);
        TGeoFileLayout layout;
        layout.compressed = false;
        // Passing true keeps headerText from writing a compression line of its own, so the
        // appended line decides. The values vary in case and in surrounding blanks.
        layout.header = headerText(5, 1, true, std::string("Compressed: ") + value + "\n");
        layout.snapshots = {standardSections(fullRecord(oneTriangle(), 5), {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f})};
        AutoPtr<TGeoMeshFile> const file = openBytes(layout.build());
        RecordingSnapshot snapshot;
        ASSERT_TRUE(file->getAnimationSnapshot(0, snapshot));
        EXPECT_EQ(snapshot.vertices.size(), 3u);
    }
    // Without the line, sections are compressed; raw data then fails to inflate.
    TGeoFileLayout raw;
    raw.compressed = false;
    raw.header = headerText(5, 1, true);
    raw.snapshots = {standardSections(fullRecord(oneTriangle(), 5), {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f})};
    AutoPtr<TGeoMeshFile> const file = openBytes(raw.build());
    // Opening succeeds because it does not inflate the sections; the mismatch shows when the
    // snapshot is read.
    ASSERT_TRUE(file->isOk());
    RecordingSnapshot snapshot;
    EXPECT_FALSE(file->getAnimationSnapshot(0, snapshot));
}

// With no snapshots the table is empty and its two markers stand side by side. The file is well
// formed, so no error text is set, yet it is not usable. Callers must therefore ask isOk() and not
// take an empty description for success.
TEST(TGeoMetadataTest, SnapshotCountBelowOneIsNotOkWithoutError) {
    for (char const* count : {"0", "-3"}) {
        SCOPED_TRACE(count);
        std::string const header = std::string("Version: 5\nAnimation snapshot count: ") + count + "\n";
        std::string const bytes = ByteWriter()
                                      .put('C')
                                      .put(std::int32_t(header.size()))
                                      .append(header)
                                      .put(std::uint32_t(0))
                                      .put(TGeo::TABLE_START_MARKER)
                                      .put(TGeo::TABLE_END_MARKER)
                                      .str();
        AutoPtr<TGeoMeshFile> const file = openBytes(bytes);
        EXPECT_FALSE(file->isOk());
        EXPECT_TRUE(file->getErrorDescription().isEmpty());
        RecordingSnapshot snapshot;
        EXPECT_FALSE(file->getAnimationSnapshot(0, snapshot));
    }
}

} // namespace
} // namespace Tessra::Io
