/*
 * Splits a written file into header fields, offset table and inflated snapshot sections, and
 * checks delivered meshes by bit pattern. parseWrittenFile runs one ByteReader over the header and
 * the table, then starts a new one for every table entry, so snapshots are found through their
 * offsets and not by their order in the file. Section bytes pass through inflate and end up in a
 * WrittenFile, where they can be looked up by tag. expectSnapshot works without the parser: it
 * compares what a RecordingSnapshot received with the TestSnapshot that was the source.
 */
#pragma once

// Takes a TGeo file written by the writer apart, field by field, independently of the reader, and
// compares what a reader delivers with the mesh that was written.

#include "base/common/AutoPtr.h"
#include "base/io/DeflateInputStream.h"
#include "renderer/meshFiles/TGeoFormat.h"
#include "tests/base/io/StreamFixtures.h"
#include "tests/renderer/meshFiles/RecordingSnapshot.h"
#include "tests/renderer/meshFiles/TestMesh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tessra::Io::Testing {

inline std::string fileBytes(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A read that returns zero or less ends the loop, so a negative result yields the bytes gathered
// so far.
inline std::string inflate(std::string const& compressed) {
    DeflateInputStream stream{AutoPtr<BinaryInputStream>(makeAutoPtr<PlainSource>(compressed))};
    std::string raw;
    char block[4096];
    for (std::int64_t n; (n = stream.read(block, sizeof(block))) > 0;) {
        raw.append(block, std::size_t(n));
    }
    return raw;
}

// Reads little-endian values from a byte string; throws past its end.
class ByteReader {
public:
    // Keeps a reference to the string, which must therefore outlive the reader; a temporary must
    // not be passed.
    explicit ByteReader(std::string const& bytes, std::size_t position = 0) : mBytes(bytes), mPosition(position) {}

    template <typename T>
    T get() {
        if (mPosition + sizeof(T) > mBytes.size()) {
            throw std::out_of_range("read past the end");
        }
        T value;
        // memcpy copes with unaligned positions, such as the header length at byte 1. It keeps the
        // host's byte order, so the host must be little-endian and T trivially copyable.
        std::memcpy(&value, mBytes.data() + mPosition, sizeof(T));
        mPosition += sizeof(T);
        return value;
    }

    std::string take(std::size_t count) {
        if (mPosition + count > mBytes.size()) {
            throw std::out_of_range("read past the end");
        }
        std::string const part = mBytes.substr(mPosition, count);
        mPosition += count;
        return part;
    }

    std::size_t position() const { return mPosition; }

private:
    std::string const& mBytes;
    std::size_t mPosition;
};

struct WrittenSection {
    std::int32_t tag = 0;
    // The section's data inflated.
    std::string data;
};

struct WrittenFile {
    char kind = 0;
    std::int32_t headerLength = 0;
    std::string header;
    std::uint32_t changingTopology = 0;
    std::uint32_t tableStart = 0;
    std::vector<std::int64_t> offsets;
    std::uint32_t tableEnd = 0;
    // Per snapshot: the word before its first section tag, and its sections.
    std::vector<std::uint32_t> snapshotMarkers;
    std::vector<std::vector<WrittenSection>> snapshots;
    // Where the last snapshot's end marker ends.
    std::size_t end = 0;

    // Gives the first section with the tag, or null if the snapshot has none; a snapshot index out
    // of range throws through at(). The pointer leads into this object and must not be used after
    // it is gone.
    WrittenSection const* section(std::size_t snapshot, std::int32_t tag) const {
        for (WrittenSection const& s : snapshots.at(snapshot)) {
            if (s.tag == tag) {
                return &s;
            }
        }
        return nullptr;
    }
};

// Takes the file apart; snapshotCount is the number of table entries.
inline WrittenFile parseWrittenFile(std::string const& bytes, int const snapshotCount) {
    WrittenFile file;
    ByteReader in(bytes);
    file.kind = in.get<char>();
    file.headerLength = in.get<std::int32_t>();
    // With a header of 10 bytes the table's start word lies at byte 19 and the first offset at 23;
    // two entries of 8 bytes then put the table's end word at 39.
    file.header = in.take(std::size_t(file.headerLength));
    file.changingTopology = in.get<std::uint32_t>();
    file.tableStart = in.get<std::uint32_t>();
    for (int i = 0; i < snapshotCount; ++i) {
        file.offsets.push_back(in.get<std::int64_t>());
    }
    file.tableEnd = in.get<std::uint32_t>();
    for (std::int64_t const offset : file.offsets) {
        // An offset points at the first section tag and the marker word fills the four bytes
        // before it, so an offset of 100 starts this reader at 96.
        ByteReader snapshot(bytes, std::size_t(offset) - 4);
        file.snapshotMarkers.push_back(snapshot.get<std::uint32_t>());
        std::vector<WrittenSection> sections;
        // A section is a tag, the 8-byte size of its compressed data and that data. The end marker
        // stands where the next tag would and has no size after it.
        for (std::int32_t tag; (tag = snapshot.get<std::int32_t>()) != TGeo::END_OF_SNAPSHOT_MARKER;) {
            std::int64_t const size = snapshot.get<std::int64_t>();
            sections.push_back({tag, inflate(snapshot.take(std::size_t(size)))});
        }
        file.snapshots.push_back(sections);
        // Overwritten for every entry, so the last table entry decides; it stays 0 if the table is
        // empty.
        file.end = snapshot.position();
    }
    return file;
}

// Comparing floats would take 0 and -0 as equal and a NaN as different from itself. Bit patterns
// tell 0x00000000 from 0x80000000 and match a NaN with its exact copy.
inline bool sameBits(Pos const& a, Pos const& b) {
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

inline void expectSameBits(std::vector<Pos> const& actual, std::vector<Pos> const& expected, char const* what) {
    // A failed ASSERT_EQ leaves only this function. That keeps the loop from indexing past a
    // shorter vector, while the caller goes on to its next check.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(sameBits(actual[i], expected[i]))
            << what << " " << i << ": " << actual[i].x << " " << actual[i].y << " " << actual[i].z << " instead of "
            << expected[i].x << " " << expected[i].y << " " << expected[i].z;
    }
}

inline void expectSameIndices(MeshIndexTriple const& actual, MeshIndexTriple const& expected) {
    ASSERT_EQ(actual.sampleCount(), expected.sampleCount());
    auto const same = [](IndexTriplet const& a, IndexTriplet const& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
    if (expected.isStatic()) {
        EXPECT_TRUE(same(actual.staticValue(), expected.staticValue()));
    }
    for (int k = 0; k < expected.sampleCount(); ++k) {
        EXPECT_TRUE(same(actual.sample(k), expected.sample(k))) << "sample " << k;
    }
}

// What a reader delivered equals the snapshot bit for bit. A channel without coordinates gives
// every face the triple of no index.
inline void expectSnapshot(RecordingSnapshot const& actual, TestSnapshot const& expected) {
    expectSameBits(actual.vertices, expected.vertices, "vertex");
    expectSameBits(actual.normals, expected.normals, "normal");
    ASSERT_EQ(actual.channels.size(), expected.channels.size());
    for (std::size_t c = 0; c < expected.channels.size(); ++c) {
        expectSameBits(actual.channels[c], expected.channels[c], "coordinate");
    }
    ASSERT_EQ(actual.faces.size(), expected.faces.size());
    for (std::size_t f = 0; f < expected.faces.size(); ++f) {
        // The index helpers do not know which face they compare; the trace adds its number to
        // their failure messages.
        SCOPED_TRACE("face " + std::to_string(f));
        Triangle const& a = actual.faces[f];
        Triangle const& e = expected.faces[f];
        EXPECT_EQ(a.materialId, e.materialId);
        expectSameIndices(a.vertexIndices, e.vertexIndices);
        expectSameIndices(a.normalIndices, e.normalIndices);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a.edgeVisible[k], e.edgeVisible[k]);
        }
        ASSERT_EQ(a.mapCoordIndices.size(), int(expected.channels.size()));
        for (int c = 0; c < a.mapCoordIndices.size(); ++c) {
            bool const hasCoordinates = !expected.channels[std::size_t(c)].empty();
            for (int k = 0; k < 3; ++k) {
                // The size test comes before the subscript, so a face with fewer triples than
                // there are channels is expected to deliver NO_MAP_INDEX for the remaining ones.
                std::uint32_t const want = hasCoordinates && c < e.mapCoordIndices.size() ? e.mapCoordIndices[c][k]
                                                                                         : Triangle::NO_MAP_INDEX;
                EXPECT_EQ(a.mapCoordIndices[c][k], want) << "channel " << c;
            }
        }
    }
}

} // namespace Tessra::Io::Testing
