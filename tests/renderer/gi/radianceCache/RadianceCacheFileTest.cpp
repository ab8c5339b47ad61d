#include "tests/renderer/gi/radianceCache/RadianceCacheFixtures.h"

#include "base/io/FileInputStream.h"
#include "base/io/FilePath.h"
#include "base/io/FileSystem.h"
#include "base/io/MemoryInputStream.h"
#include "base/io/Stream.h"
#include "tests/support/ByteStreams.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FuzzHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>

namespace Tessra {
namespace {

using Testing::CacheWorld;
using Testing::diffuseResult;
using Testing::messageOf;
using Testing::PathToPoint;
using Testing::StringSink;
using Testing::UnseekableSource;

constexpr std::size_t RECORD = sizeof(RadianceCacheRecord);

// A cache of `count` records with distinct contents.
void fill(CacheWorld& world, int const count) {
    PathToPoint path(world.parts, Pos());
    for (int i = 0; i < count; ++i) {
        path.point.hit.setPosition(Pos(float(i), float(i % 3) * 0.5f, -float(i) * 0.25f));
        path.point.hit.setDistance(1.f + float(i));
        ShadeResult result = diffuseResult(WideRGB(float(i), 0.5f, 0.25f), float(i) * 0.125f);
        result.indirect[ShadeResult::REFRACT] = WideRGB(0.1f * float(i));
        ASSERT_TRUE(world.cache.storeRecord(path.point, result));
    }
}

std::string dump(RadianceCache const& cache) {
    StringSink sink;
    cache.dumpToFile(sink);
    return sink.bytes;
}

void load(RadianceCache& cache, std::string const& bytes) {
    Io::MemoryInputStream stream(bytes.data(), std::int64_t(bytes.size()));
    cache.loadFromFile(stream);
}

std::string header(std::uint8_t const format, std::int32_t const bannerLength, std::string const& banner,
                   std::int32_t const count) {
    std::string bytes(1, char(format));
    bytes.append(reinterpret_cast<char const*>(&bannerLength), 4);
    bytes += banner;
    bytes.append(reinterpret_cast<char const*>(&count), 4);
    return bytes;
}

bool sameRecords(RadianceCache const& a, RadianceCache const& b) {
    return a.recordCount() == b.recordCount() &&
           std::memcmp(&a.record(0), &b.record(0), std::size_t(a.recordCount()) * RECORD) == 0;
}

TEST(RadianceCacheFileTest, DumpLayout) {
    CacheWorld world;
    fill(world, 3);
    std::string const bytes = dump(world.cache);
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(std::uint8_t(bytes[0]), 248);
    std::int32_t length = 0;
    std::memcpy(&length, bytes.data() + 1, 4);
    std::string const banner = bytes.substr(5, std::size_t(length));
    EXPECT_EQ(banner.rfind("\nTessra Renderer radiance cache dump.\nContains 3 records\nDumped on ", 0), 0u) << banner;
    EXPECT_EQ(banner.substr(banner.size() - 2), "\n\n");
    // "Dumped on " + "YYYY-MM-DD HH:MM:SS".
    EXPECT_EQ(banner.size(), std::string("\nTessra Renderer radiance cache dump.\nContains 3 records\n").size() + 10 +
                                 19 + 2);
    ASSERT_EQ(bytes.size(), 9 + std::size_t(length) + 3 * RECORD);
    std::int32_t count = 0;
    std::memcpy(&count, bytes.data() + 5 + length, 4);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(bytes.data() + 9 + length, &world.cache.record(0), 3 * RECORD), 0);
}

TEST(RadianceCacheFileTest, RoundTripGivesTheSameRecords) {
    CacheWorld saved;
    fill(saved, 25);
    std::string const bytes = dump(saved.cache);
    for (bool const seekable : {true, false}) {
        CacheWorld loaded;
        fill(loaded, 2);
        if (seekable) {
            load(loaded.cache, bytes);
        } else {
            UnseekableSource source(bytes);
            loaded.cache.loadFromFile(source);
        }
        EXPECT_TRUE(sameRecords(saved.cache, loaded.cache));
        EXPECT_EQ(loaded.cache.tree().pointCount(), 25);
        EXPECT_EQ(loaded.cache.addedSinceBuild(), 0);
        EXPECT_GE(loaded.cache.recordCapacity(), loaded.config.maxRecords) << "fills after a load would reallocate";
        // Two made here, 25 loaded.
        EXPECT_EQ(loaded.storedStatistic(), 27u);
        // The rebuilt tree finds the loaded records.
        KdQueryResult found;
        ASSERT_EQ(loaded.cache.tree().getClosestSimple(Pos(7.f, 0.5f, -1.75f), 0.1f, 1, Iterator<KdQueryResult>(&found)),
                  1);
        EXPECT_EQ(found.index, 7);
    }
}

TEST(RadianceCacheFileTest, LookupsAnswerAlikeFromGrownBuiltAndLoadedTrees) {
    // A grown tree is searched leaf by leaf and its records blended from the store; a built or
    // loaded one is searched through its packed copy and blended from copies in that copy's
    // order. Many records of distinct light within each lookup's radius (0.3, or 0.15 while
    // filling) make every lookup blend several, so a copy out of step with the tree shows. The
    // trees differ in shape, so the records are summed in other orders: the answers agree to
    // rounding.
    CacheWorld grown;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    PathToPoint maker(grown.parts, Pos());
    for (int i = 0; i < 300; ++i) {
        maker.point.hit.setPosition(Pos(2.f * unit(random), 2.f * unit(random), 0.f));
        ShadeResult result = diffuseResult(WideRGB(unit(random), unit(random), unit(random)), unit(random));
        result.indirect[ShadeResult::DIFFUSE] = WideRGB(unit(random));
        ASSERT_TRUE(grown.cache.storeRecord(maker.point, result));
    }
    CacheWorld loaded;
    load(loaded.cache, dump(grown.cache));
    CacheWorld built;
    load(built.cache, dump(grown.cache));
    PathToPoint adder(built.parts, Pos(9.f, 9.f, 0.f));
    ASSERT_TRUE(built.cache.storeRecord(adder.point, diffuseResult(WideRGB(1.f))));
    built.cache.build();

    struct Answer {
        RadianceCache::Lookup lookup;
        WideRGB color;
        float transparency;
    };
    auto const ask = [](CacheWorld& world, Pos const& position, bool const filling) {
        PathToPoint path(world.parts, position);
        Answer answer{RadianceCache::REFUSED, WideRGB(-1.f), -1.f};
        answer.lookup = world.cache.interpolate(path.point, filling, answer.color, answer.transparency);
        return answer;
    };
    int answered = 0;
    for (int q = 0; q < 60; ++q) {
        Pos const position(2.f * unit(random), 2.f * unit(random), 0.f);
        for (bool const filling : {false, true}) {
            Answer const expected = ask(grown, position, filling);
            answered += expected.lookup == RadianceCache::ANSWERED;
            for (CacheWorld* world : {&loaded, &built}) {
                Answer const answer = ask(*world, position, filling);
                constexpr float ROUNDING = 1e-5f;
                EXPECT_EQ(answer.lookup, expected.lookup) << q;
                EXPECT_NEAR(answer.color.r, expected.color.r, ROUNDING) << q;
                EXPECT_NEAR(answer.color.g, expected.color.g, ROUNDING) << q;
                EXPECT_NEAR(answer.color.b, expected.color.b, ROUNDING) << q;
                EXPECT_NEAR(answer.transparency, expected.transparency, ROUNDING) << q;
            }
        }
    }
    EXPECT_GT(answered, 100);
}

TEST(RadianceCacheFileTest, EmptyFileLoadsAsAnEmptyCache) {
    CacheWorld saved;
    CacheWorld loaded;
    fill(loaded, 4);
    load(loaded.cache, dump(saved.cache));
    EXPECT_EQ(loaded.cache.recordCount(), 0);
    EXPECT_EQ(loaded.cache.tree().nodeCount(), 1);
    EXPECT_EQ(loaded.cache.tree().leafCount(), 1);
}

TEST(RadianceCacheFileTest, RefusedFilesLeaveTheCacheAsItWas) {
    CacheWorld good;
    fill(good, 3);
    std::string const valid = dump(good.cache);
    std::string cut = valid.substr(0, valid.size() - 100);
    std::string nanPosition = valid;
    float const nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&nanPosition[nanPosition.size() - RECORD + 164], &nan, 4);
    std::string infiniteNormal = valid;
    float const inf = std::numeric_limits<float>::infinity();
    std::memcpy(&infiniteNormal[infiniteNormal.size() - 2 * RECORD + 16], &inf, 4);

    std::string const invalid = "Invalid radiance cache dump format";
    std::string const shortRead = "Could not load object from the stream.";
    struct Case {
        char const* name;
        std::string bytes;
        std::string message;
    };
    Case const cases[] = {
        {"format byte 247", header(247, 0, "", 0), invalid},
        {"negative banner length", header(248, -1, "", 0), invalid},
        {"banner length 10485761", header(248, 10485761, "", 0), invalid},
        {"negative count", header(248, 2, "ab", -1),
         "Reading a collection through a BinaryInputStream with negative element count."},
        {"huge count", header(248, 0, "", std::numeric_limits<std::int32_t>::max()) + std::string(RECORD, '\0'),
         shortRead},
        {"cut inside a record", cut, shortRead},
        {"cut inside the banner", valid.substr(0, 20), shortRead},
        {"no count", header(248, 0, "", 0).substr(0, 7), shortRead},
        {"empty", "", shortRead},
        {"position not a number", nanPosition, invalid},
        {"normal not finite", infiniteNormal, invalid},
    };
    for (Case const& c : cases) {
        for (bool const seekable : {true, false}) {
            CacheWorld world;
            fill(world, 5);
            CacheWorld before;
            fill(before, 5);
            int const capacity = world.cache.recordCapacity();
            if (seekable) {
                EXPECT_EQ(messageOf([&] { load(world.cache, c.bytes); }), c.message) << c.name;
            } else {
                UnseekableSource source(c.bytes);
                EXPECT_EQ(messageOf([&] { world.cache.loadFromFile(source); }), c.message) << c.name;
            }
            EXPECT_TRUE(sameRecords(world.cache, before.cache)) << c.name;
            EXPECT_EQ(world.cache.recordCapacity(), capacity) << c.name;
            EXPECT_EQ(world.cache.tree().pointCount(), 5) << c.name;
            EXPECT_EQ(world.storedStatistic(), 5u) << c.name;
        }
    }
}

TEST(RadianceCacheFileTest, LongestBannerIsAccepted) {
    CacheWorld world;
    std::string bytes = header(248, 10485760, std::string(10485760, 'x'), 0);
    load(world.cache, bytes);
    EXPECT_EQ(world.cache.recordCount(), 0);
}

class SaveFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = FilePath::getTemporaryDirectoryPath() /
                 String(("rcacheTest." + std::to_string(::getpid()) + "." +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name())
                            .c_str());
        Io::removeDirRecursive(folder);
        ASSERT_TRUE(Io::createDirs(folder));
    }
    void TearDown() override { Io::removeDirRecursive(folder); }

    int entries() const { return Io::getFiles(folder, Io::GET_FILES_FILES | Io::GET_FILES_DIRECTORIES).size(); }

    FilePath folder;
};

TEST_F(SaveFolderTest, SaveReplacesTheFileAndLeavesNoTemporary) {
    FilePath const path = folder / String("cache.rc");
    CacheWorld first;
    fill(first, 2);
    first.cache.saveToFile(path);
    CacheWorld second;
    fill(second, 9);
    second.cache.saveToFile(path);
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(Io::fileSize(path), std::int64_t(dump(second.cache).size()));

    CacheWorld loaded;
    Io::FileInputStream stream(path);
    loaded.cache.loadFromFile(stream);
    EXPECT_TRUE(sameRecords(second.cache, loaded.cache));
}

TEST_F(SaveFolderTest, FailedSaveRemovesItsTemporary) {
    // The target is a folder, so the final rename fails after the whole file was written.
    FilePath const target = folder / String("taken");
    ASSERT_TRUE(Io::createDirs(target / String("inside")));
    CacheWorld world;
    fill(world, 3);
    EXPECT_NE(messageOf([&] { world.cache.saveToFile(target); }), "<no exception>");
    EXPECT_EQ(entries(), 1);
    EXPECT_TRUE(Io::dirExists(target / String("inside")));
    // A folder that does not exist fails at once.
    EXPECT_NE(messageOf([&] { world.cache.saveToFile(folder / String("missing") / String("cache.rc")); }),
              "<no exception>");
    EXPECT_EQ(entries(), 1);
}

TEST(RadianceCacheFileTest, FuzzedFilesAreLoadedOrRefusedCleanly) {
    CacheWorld good;
    fill(good, 4);
    std::string const valid = dump(good.cache);
    CacheWorld world;
    fill(world, 3);
    Testing::fuzzReader(Testing::FuzzInput(reinterpret_cast<std::uint8_t const*>(valid.data()), valid.size()),
                        [&world](Testing::FuzzInput input) {
                            int const before = world.cache.recordCount();
                            try {
                                Io::MemoryInputStream stream(input.data(), std::int64_t(input.size()));
                                world.cache.loadFromFile(stream);
                            } catch (Exception const&) {
                                EXPECT_EQ(world.cache.recordCount(), before);
                                throw;
                            }
                            EXPECT_EQ(world.cache.tree().pointCount(), world.cache.recordCount());
                        });
}

} // namespace
} // namespace Tessra
