/*
 * Tests the irradiance cache file: a start guard, a record count, records of 128 bytes and an end
 * guard. The helpers turn three fixed records into bytes in memory and read such bytes back, so
 * most tests touch no disk. Damaged files are made by patching a valid byte string at offsets
 * worked out from that layout, which therefore have to follow any change to the record. One test
 * saves to a real folder, and the last passes mutated bytes through the reader into a cache that
 * is already filled.
 */
#include "renderer/gi/irradianceCache/IcCacheFile.h"

#include "base/io/FilePath.h"
#include "base/io/MemoryInputStream.h"
#include "renderer/gi/irradianceCache/IcMultirefOctree.h"
#include "tests/renderer/gi/irradianceCache/IcFixtures.h"
#include "tests/support/ByteStreams.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FuzzHarness.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Expected wherever the data ends before the reader has what it needs, whether the file was cut or
// its count is too large.
constexpr char const* SHORT_READ = "Could not load object from the stream.";

// The values differ from record to record, so that swapped or shifted records show. Record 2, for
// example, lies at (2, 0.5, -0.5) with irradiance 2.5.
Stack<IcRecord, HeapAllocator, int> threeRecords() {
    Stack<IcRecord, HeapAllocator, int> records;
    for (int i = 0; i < 3; ++i) {
        IcRecord record = recordAt(Pos(float(i), 0.5f, -0.25f * float(i)), Dir(0.f, 1.f, 0.f), 0.5f + float(i), 0.1f);
        record.rotGradient = Dir(0.1f * float(i), 0.f, 0.f);
        record.transGradient = Dir(0.f, 0.f, -0.2f * float(i));
        records.push(record);
    }
    return records;
}

std::string bytesOf(Stack<IcRecord, HeapAllocator, int> const& records) {
    StringSink sink;
    IcCacheFile::write(sink, records);
    return sink.bytes;
}

Stack<IcRecord, HeapAllocator, int> readBytes(std::string const& bytes) {
    Io::MemoryInputStream stream(bytes.data(), std::int64_t(bytes.size()));
    return IcCacheFile::read(stream);
}

// Overwrites four bytes in place and leaves the length alone. The offset is not checked: offset +
// 4 must lie within the string.
void putFloat(std::string& bytes, std::size_t const offset, float const value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

void putInt(std::string& bytes, std::size_t const offset, std::int32_t const value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

} // namespace

// The guards, the count and the records byte for byte: 12 + 128 n bytes, read back unchanged
// from seekable and unseekable sources, reserved bytes written as zero.
TEST(IcCacheFileTest, WritesTheLayoutAndReadsItBack) {
    Stack<IcRecord, HeapAllocator, int> records = threeRecords();
    // Set to something other than zero, so that a zero read back can only be the writer's doing.
    records[1].reserved2[0] = 7.f;
    std::string const bytes = bytesOf(records);
    ASSERT_EQ(bytes.size(), 12u + 128u * 3u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x8C\x54\xA7\xDE", 4));
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x34\x26\x68\x74", 4));
    std::int32_t count = 0;
    std::memcpy(&count, bytes.data() + 4, 4);
    EXPECT_EQ(count, 3);
    float radius = 0.f;
    // 8 bytes of guard and count, then record 0, then 100 bytes into record 1: offset 236.
    std::memcpy(&radius, bytes.data() + 8 + 128 + 100, 4);
    EXPECT_EQ(radius, 0.1f);

    Stack<IcRecord, HeapAllocator, int> const back = readBytes(bytes);
    ASSERT_EQ(back.size(), 3);
    records[1].reserved2[0] = 0.f;
    for (int i = 0; i < 3; ++i) {
        // A comparison of bytes is stricter than one of floats: the z of record 0 is -0.25 * 0, a
        // negative zero, and its sign has to survive.
        EXPECT_EQ(std::memcmp(&back[i], &records[i], sizeof(IcRecord)), 0) << i;
    }
    UnseekableSource source(bytes);
    EXPECT_EQ(IcCacheFile::read(source).size(), 3);

    std::string const empty = bytesOf(Stack<IcRecord, HeapAllocator, int>());
    EXPECT_EQ(empty.size(), 12u);
    EXPECT_EQ(readBytes(empty).size(), 0);
}

// Damaged files are refused with the reader's messages; a count larger than the file is refused
// before anything is allocated for it.
TEST(IcCacheFileTest, DamagedFilesAreRefused) {
    std::string const valid = bytesOf(threeRecords());
    struct Case {
        char const* name;
        std::string bytes;
        std::string message;
    };
    // The guard messages give the expected value, not the one found: the bytes 8C 54 A7 DE read as
    // a little-endian integer are 3735508108, while this file starts with 8D.
    std::string wrongStart = valid;
    wrongStart[0] = '\x8D';
    std::string wrongEnd = valid;
    wrongEnd[valid.size() - 1] = '\x75';
    std::string negative = valid;
    putInt(negative, 4, -1);
    std::string huge = valid;
    // 2147483647 records of 128 bytes would take about 275 GB.
    putInt(huge, 4, std::numeric_limits<std::int32_t>::max());
    std::string nanPosition = valid;
    putFloat(nanPosition, 8 + 128 + 4, std::nanf(""));
    std::string zeroRadius = valid;
    putFloat(zeroRadius, 8 + 2 * 128 + 100, 0.f);
    std::string infiniteGradient = valid;
    putFloat(infiniteGradient, 8 + 80, std::numeric_limits<float>::infinity());
    std::string negativeMinimum = valid;
    putFloat(negativeMinimum, 8 + 108, -1.f);
    // Each message names the record that was patched, counted from 0: offset 8 + 2 * 128 + 100 =
    // 364 is the radius of record 2. The cut at 186 bytes leaves record 0 whole and 50 bytes of
    // record 1.
    Case const cases[] = {
        {"wrong start guard", wrongStart, "checkGuard() failed. Guard: 3735508108"},
        {"wrong end guard", wrongEnd, "checkGuard() failed. Guard: 1952982580"},
        {"negative count", negative, "Reading a collection through a BinaryInputStream with negative element count."},
        {"count beyond the file", huge, SHORT_READ},
        {"truncated in a record", valid.substr(0, 8 + 128 + 50), SHORT_READ},
        {"truncated in the end guard", valid.substr(0, valid.size() - 2), SHORT_READ},
        {"empty", std::string(), SHORT_READ},
        {"a position that is no number", nanPosition, "Invalid irradiance cache file: record 1 is damaged."},
        {"a radius of zero", zeroRadius, "Invalid irradiance cache file: record 2 is damaged."},
        {"an infinite gradient", infiniteGradient, "Invalid irradiance cache file: record 0 is damaged."},
        {"a negative minimum radius", negativeMinimum, "Invalid irradiance cache file: record 0 is damaged."},
    };
    for (Case const& test : cases) {
        // An accepted file fails here as well, because messageOf then returns "<no exception>".
        EXPECT_EQ(messageOf([&] { readBytes(test.bytes); }), test.message) << test.name;
        UnseekableSource source(test.bytes);
        EXPECT_EQ(messageOf([&] { IcCacheFile::read(source); }), test.message) << test.name << ", unseekable";
    }
}

// A save replaces the target whole and leaves no temporary file beside it; a save into a folder
// that does not exist throws and creates nothing.
TEST(IcCacheFileTest, SaveReplacesTheTargetWhole) {
    TemporaryFolder const temporary("tessra-ic-file");
    std::filesystem::path const& folder = temporary.path();
    std::filesystem::path const target = folder / "cache.dat";
    {
        // The block closes the stream, so the old content is on disk before the save. Its 5000
        // bytes exceed the 396 of the new file, so a tail left behind would show.
        std::ofstream old(target, std::ios::binary);
        old << std::string(5000, 'x');
    }
    IcCacheFile::save(FilePath(String::fromUtf8(target.string().c_str())), threeRecords());
    std::ifstream file(target, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string const written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, bytesOf(threeRecords()));
    // The target must be the only entry; a temporary file left behind would be a second.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    std::filesystem::path const unreachable = folder / "missing" / "cache.dat";
    EXPECT_NE(
        messageOf([&] { IcCacheFile::save(FilePath(String::fromUtf8(unreachable.string().c_str())), threeRecords()); }),
        "<no exception>");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// Damaged copies of a valid file are read or refused with an exception, never anything worse; a
// refused file leaves the cache it was meant for as it was.
TEST(IcCacheFileTest, FuzzedFilesAreReadOrRefusedCleanly) {
    std::string const valid = bytesOf(threeRecords());
    StatsOnlyParts world;
    IcConfig const config;
    // The box encloses the three records, whose x runs from 0 to 2 and z from 0 to -0.5.
    IrradianceCache<IcMultirefOctree> cache(world.parts, config,
                                            BoundingBox<Pos>{Pos(-1.f, -1.f, -1.f), Pos(3.f, 1.f, 1.f)});
    // Filled first, so that even the first damaged input meets a cache with content to preserve.
    cache.load(threeRecords(), false);
    fuzzReader(FuzzInput(reinterpret_cast<std::uint8_t const*>(valid.data()), valid.size()), [&](FuzzInput input) {
        Io::MemoryInputStream stream(input.data(), std::int64_t(input.size()));
        // The read finishes before load is entered, so an exception from the reader leaves the
        // cache untouched.
        cache.load(IcCacheFile::read(stream), false);
        // Reached only for accepted input: the search structure must then hold one sphere for each
        // record.
        EXPECT_EQ(cache.structure().sphereCount(), cache.recordCount());
    });
}
