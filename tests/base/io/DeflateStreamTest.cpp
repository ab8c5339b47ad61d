/*
 * Round trips run data through a DeflateOutputStream into a string or a file and back through a
 * DeflateInputStream, then compare it with the original. Input is generated from fixed seeds, so a
 * failure repeats on the next run. The in-memory tests finish the writer before they use the
 * compressed string, by close or by leaving its scope, because output still held back arrives only
 * then. Other tests feed damaged data to the reader, check where a shared source stands after the
 * reader is destroyed, and let the target fail.
 */
#include "base/io/DeflateInputStream.h"
#include "base/io/DeflateOutputStream.h"
#include "base/io/FileInputStream.h"
#include "base/io/FileOutputStream.h"
#include "base/io/ForwardingStream.h"
#include "base/io/MemoryInputStream.h"
#include "tests/base/io/StreamFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

using namespace Tessra;
using namespace Tessra::Io;
using Tessra::Io::Testing::PlainSource;
using Tessra::Io::Testing::readAllBytes;
using Tessra::Io::Testing::readBytes;
using Tessra::Testing::readFile;
using Tessra::Testing::StringSink;
using Tessra::Testing::TemporaryFolder;
using Tessra::Testing::writeFile;

namespace {

using Tessra::Testing::messageOf;

// Half random bytes, half repeated text, so that both stored and compressed blocks occur.
std::string sampleData(std::size_t size, unsigned seed = 1) {
    // The standard fixes the output of mt19937 for a given seed, so the same size and seed give
    // the same bytes on every platform.
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Blocks of 4096 bytes alternate, starting with random ones. Sizes up to 4096 are
        // therefore purely random, and the first text byte, at index 4096, is 'r' because 4096 % 6
        // is 4.
        data[i] = (i / 4096) % 2 == 0 ? char(random()) : "tessra"[i % 6];
    }
    return data;
}

std::string compress(std::string const& data, std::int64_t* closeResult = nullptr) {
    std::string compressed;
    // The sink writes into the string by reference, so the string is declared first and outlives
    // the writer.
    DeflateOutputStream out(makeAutoPtr<StringSink>(compressed));
    out.write(data.data(), std::int64_t(data.size()));
    // Closing has to come before the return: the result may be copied before the writer's
    // destructor runs, and would then lack the final bytes.
    std::int64_t const total = out.close();
    if (closeResult) {
        *closeResult = total;
    }
    return compressed;
}

AutoPtr<BinaryInputStream> memorySource(std::string const& bytes) {
    // The length is passed along with the pointer, so zero bytes inside the compressed data do not
    // end it.
    return makeAutoPtr<MemoryInputStream>(bytes.data(), std::int64_t(bytes.size()));
}

} // namespace

TEST(DeflateStreamsTest, RoundTripsAcrossBufferBoundaries) {
    struct Case {
        std::size_t size;
        std::int64_t readChunk;
    };
    // The sizes sit at and just past multiples of 131072, the amount at which the writer is
    // expected to emit output, and the read chunks range from a single byte to the whole data in
    // one call.
    Case const cases[] = {
        {0, 4096}, {1, 4096}, {131072, 4096}, {131073, 4096}, {131073, 131073}, {3 * 131072 + 5, 1000}, {300000, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.size);
        std::string const data = sampleData(c.size);
        std::int64_t closeResult = 0;
        std::string const compressed = compress(data, &closeResult);
        // The value close returns is the total of compressed bytes, header and trailer included.
        EXPECT_EQ(closeResult, std::int64_t(compressed.size()));
        // The zlib format: deflate method, header check bits, Adler-32 trailer.
        ASSERT_GE(compressed.size(), 6u);
        EXPECT_EQ(compressed[0] & 0x0F, 8);
        // Read as one big-endian number, the two header bytes must be a multiple of 31: 0x78 0x9C
        // is 30876, or 31 * 996. The casts matter where char is signed, since 0x9C would otherwise
        // extend to a negative number.
        EXPECT_EQ(((std::uint8_t(compressed[0]) << 8) | std::uint8_t(compressed[1])) % 31, 0);

        DeflateInputStream in(memorySource(compressed));
        EXPECT_EQ(readAllBytes(in, c.readChunk), data);
        EXPECT_TRUE(in.eof());
        // Reading on at the end gives nothing and does not throw.
        EXPECT_EQ(readBytes(in, 10), "");
    }
}

TEST(DeflateStreamsTest, EmptyStreamIsEightBytesAndCloseEndsTheWriter) {
    std::string compressed;
    DeflateOutputStream out(makeAutoPtr<StringSink>(compressed));
    // Two header bytes, two for an empty final block (10 bits, rounded up) and four for the
    // checksum.
    EXPECT_EQ(out.close(), 8);
    EXPECT_EQ(compressed.size(), 8u);
    // A closed writer answers like one that never had a target. The text is compared exactly, so
    // its spelling is part of what callers see.
    EXPECT_EQ(messageOf([&] { out.close(); }), "Using unitialized ZipOutputStream");
    EXPECT_EQ(messageOf([&] { out.write("x", 1); }), "Using unitialized ZipOutputStream");
}

TEST(DeflateStreamsTest, UninitialisedStreamsRefuseEveryOperation) {
    std::string const reader = "Using unitialized ZipInputStream";
    std::string const writer = "Using unitialized ZipOutputStream";
    char buffer[4];
    DeflateInputStream defaultReader;
    // Braces are needed here: with parentheses the line would declare a function. A null source
    // must behave like no source at all.
    DeflateInputStream nullReader{AutoPtr<BinaryInputStream>()};
    for (DeflateInputStream* in : {&defaultReader, &nullReader}) {
        EXPECT_EQ(messageOf([&] { in->read(buffer, 4); }), reader);
        // Even the query for the end throws, so an unusable reader cannot be mistaken for an
        // exhausted one.
        EXPECT_EQ(messageOf([&] { in->eof(); }), reader);
        EXPECT_EQ(messageOf([&] { in->putBack(buffer, 1); }), reader);
    }
    DeflateOutputStream defaultWriter;
    DeflateOutputStream nullWriter{AutoPtr<BinaryOutputStream>()};
    for (DeflateOutputStream* out : {&defaultWriter, &nullWriter}) {
        EXPECT_EQ(messageOf([&] { out->write("x", 1); }), writer);
        EXPECT_EQ(messageOf([&] { out->flush(); }), writer);
        EXPECT_EQ(messageOf([&] { out->close(); }), writer);
    }
}

TEST(DeflateInputStreamTest, CorruptOrTruncatedDataFailsToUncompress) {
    std::string const failure = "Error while uncompressing data";
    std::string const data = sampleData(400000, 7);
    std::string const compressed = compress(data);
    struct Case {
        char const* what;
        std::string source;
    };
    std::string flipped = compressed;
    // Changing one byte in the middle leaves header and length intact, so the damage must show up
    // in decoding or in the final checksum.
    flipped[compressed.size() / 2] ^= 0x55;
    // With the trailer cut short all the data can still be decoded, yet the read must fail because
    // the checksum is incomplete. An empty source is an error too, unlike the 8 bytes of an empty
    // stream.
    Case const cases[] = {
        {"no zlib header", "hello, world, this is not compressed"},
        {"first half only", compressed.substr(0, compressed.size() / 2)},
        {"trailer cut short", compressed.substr(0, compressed.size() - 1)},
        {"header only", compressed.substr(0, 2)},
        {"empty", ""},
        {"corrupt", flipped},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        DeflateInputStream in(memorySource(c.source));
        std::string delivered;
        EXPECT_EQ(messageOf([&] { delivered = readAllBytes(in, 50000); }), failure);
    }
    // Bytes handed out before the failure stay handed out.
    std::string const firstHalf = compressed.substr(0, compressed.size() / 2);
    DeflateInputStream in(memorySource(firstHalf));
    // The random half of the data does not compress, so half of the compressed bytes hold far more
    // than the 1000 asked for and this read ends before the gap.
    std::string const start = readBytes(in, 1000);
    EXPECT_EQ(start, data.substr(0, 1000));
}

TEST(DeflateInputStreamTest, PutBackWorksOnTheUncompressedSide) {
    std::string const data = sampleData(1000);
    std::string const compressed = compress(data);
    DeflateInputStream in(memorySource(compressed));
    std::string const first = readBytes(in, 10);
    // Bytes 5 to 9 go back, so the next ten bytes are those five followed by bytes 10 to 14 of the
    // data.
    in.putBack(first.data() + 5, 5);
    EXPECT_EQ(readBytes(in, 10), data.substr(5, 10));
}

TEST(DeflateInputStreamTest, ReturnsUnusedReadAheadToItsSourceWhenDestroyed) {
    TemporaryFolder dir;
    for (std::size_t const size : {std::size_t(100), std::size_t(500000)}) {
        SCOPED_TRACE(size);
        std::string const data = sampleData(size, 3);
        std::string const block = compress(data);
        std::string const file = "HEAD" + block + "TAIL and more";
        writeFile(dir.file("f.bin"), file);

        // A file shared through a forwarding reader stands right after the compressed block.
        FileInputStream stream(dir.filePath("f.bin"));
        // Taking the four leading bytes first puts the start of the compressed block at the
        // current position.
        EXPECT_EQ(readBytes(stream, 4), "HEAD");
        {
            // The inner scope matters: unused bytes go back to the source in the reader's
            // destructor, so the position is checked only after it. The file stream is declared
            // outside and outlives the reader.
            DeflateInputStream in(makeAutoPtr<ForwardingBinaryInputStream>(stream));
            EXPECT_EQ(readAllBytes(in), data);
        }
        EXPECT_EQ(stream.tellg(), std::int64_t(4 + block.size()));
        EXPECT_EQ(readAllBytes(stream), "TAIL and more");

        // A source that cannot seek gets the bytes back as pending put-back bytes.
        PlainSource plain(block + "TAIL");
        {
            DeflateInputStream in(makeAutoPtr<ForwardingBinaryInputStream>(plain));
            EXPECT_EQ(readAllBytes(in), data);
        }
        EXPECT_EQ(readAllBytes(plain), "TAIL");
    }
}

TEST(DeflateOutputStreamTest, CompressesOnlyWholeBuffersUntilFinished) {
    std::string const data = sampleData(2 * 131072, 5);
    std::string compressed;
    auto sink = makeAutoPtr<StringSink>(compressed);
    // Taken before the move, since the sink belongs to the writer afterwards. The reference is
    // valid only while the writer lives.
    StringSink const& watched = *sink;
    {
        DeflateOutputStream out(std::move(sink));
        // One byte short of 131072, so nothing is compressed yet. The flush still reaches the sink
        // but does not force the held bytes out, and the single byte written next does.
        out.write(data.data(), 131071);
        out.flush();
        EXPECT_EQ(compressed.size(), 0u);
        EXPECT_EQ(watched.flushes(), 1);
        out.write(data.data() + 131071, 1);
        EXPECT_GT(compressed.size(), 0u);
        out.write(data.data() + 131072, 131072);
        // Destruction without close still finishes the stream.
    }
    DeflateInputStream in(memorySource(compressed));
    EXPECT_EQ(readAllBytes(in), data);
}

TEST(DeflateStreamsTest, FileConstructorsWriteUnderTheLockAndReadBack) {
    TemporaryFolder dir;
    FilePath const path = dir.filePath("c.z");
    writeFile(dir.file("c.z"), "old");
    std::string const data = sampleData(200000, 9);
    {
        DeflateOutputStream out(path);
        out.write(data.data(), std::int64_t(data.size()));
        // A second writer on the same path is refused for as long as the first one holds the file.
        EXPECT_THROW(FileOutputStream second(path), Exception);
        std::int64_t const written = out.close();
        EXPECT_EQ(written, std::int64_t(readFile(dir.file("c.z")).size()));
    }
    // Opening succeeds only if close has released the lock. Append mode keeps the content, which
    // is read back below.
    FileOutputStream unlocked(path, FileOutputStream::APPEND);
    unlocked.close();
    DeflateInputStream in(path);
    EXPECT_EQ(readAllBytes(in), data);
    EXPECT_EQ(messageOf([&] { DeflateInputStream missing(dir.filePath("missing.z")); }),
              "Cannot open/read/write file '" + dir.file("missing.z") + "'");
}

namespace {

// A target that fails once it has taken a given number of bytes.
class FailingSink : public BinaryOutputStream {
public:
    explicit FailingSink(std::size_t capacity) : mCapacity(capacity) {}
    void flush() override {}

protected:
    void writeImpl(void const*, std::int64_t count) override {
        // A write that would pass the capacity is refused whole and leaves the count unchanged.
        if (mTaken + std::size_t(count) > mCapacity) {
            throw Exception("target full");
        }
        mTaken += std::size_t(count);
    }

private:
    std::size_t mCapacity;
    std::size_t mTaken = 0;
};

} // namespace

TEST(DeflateOutputStreamTest, TargetFailuresReachCloseAndStayInsideTheDestructor) {
    std::string const data = sampleData(1000);
    {
        DeflateOutputStream out(makeAutoPtr<FailingSink>(10));
        // 1000 bytes stay in the writer's buffer, so this call succeeds and the full target shows
        // only when the stream is finished.
        out.write(data.data(), std::int64_t(data.size()));
        EXPECT_EQ(messageOf([&] { out.close(); }), "target full");
    }
    {
        // Here the destructor finishes the stream and meets the same failure. An exception leaving
        // a destructor ends the program by default, so reaching the end of this block is the
        // check.
        DeflateOutputStream out(makeAutoPtr<FailingSink>(10));
        out.write(data.data(), std::int64_t(data.size()));
    }
}
