/*
 * Checks the binary stream layer: reads, put-back, the value and collection operators, guard
 * values and the write path. Most tests read a few letters from an unseekable source, put some
 * back and compare what the next reads deliver; the count of source reads shows whether bytes came
 * from the pending block or from the source. Failures are compared by message text, so rewording
 * an exception breaks these tests.
 */
#include "base/common/Stack.h"
#include "base/io/MemoryInputStream.h"
#include "base/io/Stream.h"
#include "tests/base/io/StreamFixtures.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using namespace Tessra;
using namespace Tessra::Io;
using Tessra::Io::Testing::PlainSource;
using Tessra::Io::Testing::readBytes;
using Tessra::Testing::StringSink;

namespace {

std::string const PUT_BACK_TOO_MUCH =
    "Io::BinaryInputStream::putBack() - putting back more than acquired during the last read.";

using Tessra::Testing::messageOf;

} // namespace

TEST(BinaryInputStreamTest, ReadWithoutTargetOrCountReturnsZeroAndNeverReachesTheSource) {
    char buffer[8];
    struct Case {
        char* target;
        std::int64_t count;
    };
    for (Case const c : {Case{nullptr, 5}, Case{buffer, 0}, Case{buffer, -3}}) {
        PlainSource source("abcdef");
        // This read makes the last-read count 4, so the refused put-back below proves that the
        // empty read reset it.
        ASSERT_EQ(source.read(buffer, 4), 4);
        EXPECT_EQ(source.read(c.target, c.count), 0);
        EXPECT_EQ(source.sourceReads(), 1);
        // The last-read count is now 0, so nothing may be put back.
        EXPECT_EQ(messageOf([&] { source.putBack("d", 1); }), PUT_BACK_TOO_MUCH);
    }
}

TEST(BinaryInputStreamTest, PutBackBytesComeFirstThenTheSource) {
    PlainSource source("abcdefghijkl");
    ASSERT_EQ(readBytes(source, 4), "abcd");
    source.putBack("bcd", 3);
    EXPECT_EQ(readBytes(source, 8), "bcdefghi");
    // One read for abcd and one for efghi: the 3 pending bytes cover the first part of the 8, and
    // the source is asked for the other 5.
    EXPECT_EQ(source.sourceReads(), 2);
    // The whole 8 bytes of that read may go back again, although 3 of them came from the block.
    source.putBack("bcdefghi", 8);
    // Asks for 12 but only 11 remain: the 8 put back and jkl from the source.
    EXPECT_EQ(readBytes(source, 12), "bcdefghijkl");
}

TEST(BinaryInputStreamTest, PutBackAfterAReadServedFromThePendingBlockRewindsIt) {
    PlainSource source("abcdefgh");
    ASSERT_EQ(readBytes(source, 6), "abcdef");
    source.putBack("abcdef", 6);
    ASSERT_EQ(readBytes(source, 4), "abcd");
    // Two of the six pending bytes are still unread here. Putting cd back makes four, so the next
    // read of 4 is served without touching the source.
    source.putBack("cd", 2);
    EXPECT_EQ(readBytes(source, 4), "cdef");
    EXPECT_EQ(source.sourceReads(), 1);
    EXPECT_EQ(readBytes(source, 4), "gh");
}

TEST(BinaryInputStreamTest, PutBackBeyondWhatWasReadIsRefusedAndChangesNothing) {
    PlainSource source("abcdefgh");
    ASSERT_EQ(readBytes(source, 4), "abcd");
    EXPECT_EQ(messageOf([&] { source.putBack("abcde", 5); }), PUT_BACK_TOO_MUCH);
    // Reading on at e shows that the refused call left nothing pending.
    EXPECT_EQ(readBytes(source, 2), "ef");
}

TEST(BinaryInputStreamTest, SecondPutBackBeforeTheNextReadIsRefused) {
    PlainSource source("abcdefgh");
    ASSERT_EQ(readBytes(source, 4), "abcd");
    source.putBack("cd", 2);
    // A second put-back would reach in front of the pending block.
    EXPECT_EQ(messageOf([&] { source.putBack("cd", 2); }), PUT_BACK_TOO_MUCH);
    // The first put-back survives the refusal: cd is pending and ef comes from the source.
    EXPECT_EQ(readBytes(source, 4), "cdef");
}

TEST(BinaryInputStreamTest, EofIsFalseWhileBytesArePending) {
    PlainSource source("ab");
    // Asking for 4 where 2 exist gives the short read after which this source reports its end.
    ASSERT_EQ(readBytes(source, 4), "ab");
    ASSERT_TRUE(source.eof());
    source.putBack("ab", 2);
    EXPECT_FALSE(source.eof());
    EXPECT_EQ(readBytes(source, 2), "ab");
    EXPECT_TRUE(source.eof());
}

TEST(BinaryInputStreamTest, PutBackOnASeekableStreamIsABackwardSeek) {
    char const bytes[] = "0123456789";
    MemoryInputStream stream(bytes, 10);
    stream.seekg(5, SeekOrigin::Begin);
    // The bytes passed are 012 although 234 stand before position 5. Only the count matters here:
    // it moves the position from 5 to 2.
    stream.putBack(bytes, 3);
    EXPECT_EQ(stream.tellg(), 2);
    // A null block or a zero count moves nothing.
    stream.putBack(nullptr, 2);
    stream.putBack(bytes, 0);
    EXPECT_EQ(stream.tellg(), 2);
    // Three back from position 2 would lie before the start, so the call throws and the position
    // stays.
    EXPECT_THROW(stream.putBack(bytes, 3), Exception);
    EXPECT_EQ(stream.tellg(), 2);
}

TEST(ReadRequiredTest, ThrowsUnlessExactlyTheCountArrives) {
    std::string const shortRead = "Could not extract the required number of bytes from the input stream";
    char buffer[8] = {};
    PlainSource source("abcdef");
    readRequired(source, buffer, 0);
    readRequired(source, buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    // Neither the negative count nor the null target consumes anything, as the cdef found further
    // down shows.
    EXPECT_EQ(messageOf([&] { readRequired(source, buffer, -1); }), shortRead);
    EXPECT_EQ(messageOf([&] { readRequired(source, nullptr, 1); }), shortRead);
    // Two of the six bytes are gone, so 4 arrive where 5 are needed.
    EXPECT_EQ(messageOf([&] { readRequired(source, buffer, 5); }), shortRead);
    // The bytes of the failed read stay consumed.
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    EXPECT_TRUE(source.eof());
}

namespace {

struct Record {
    std::uint8_t tag;
    std::uint32_t value;
    float weight;
};

// Gives the value's bytes in host order, padding included, which is the layout that the stream
// operators read.
template <typename T>
std::string bytesOf(T const& value) {
    return std::string(reinterpret_cast<char const*>(&value), sizeof(T));
}

} // namespace

TEST(ValueOperatorTest, ReadsRawHostOrderBytesAndChains) {
    Record record;
    std::memset(&record, 0xAB, sizeof(record)); // the padding travels too
    record.tag = 7;
    record.value = 0x01020304;
    record.weight = 2.5f;
    PlainSource source(std::string("\x34\x12", 2) + bytesOf(1.25f) + bytesOf(true) + bytesOf(record));

    std::uint16_t u16 = 0;
    float f = 0;
    bool b = false;
    Record read;
    source >> u16 >> f >> b >> read;
    // The bytes 34 12 make 0x1234 in little-endian order, which ties this expectation to such a
    // host.
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(f, 1.25f);
    EXPECT_TRUE(b);
    // The comparison covers the padding, so the operator has to copy the object's bytes as a whole
    // and not member by member.
    EXPECT_EQ(std::memcmp(&read, &record, sizeof(Record)), 0);
}

TEST(ValueOperatorTest, ShortValueThrowsAndConsumesWhatWasThere) {
    PlainSource source("\x01\x02");
    std::int32_t value = 0;
    EXPECT_EQ(messageOf([&] { source >> value; }), "Could not load object from the stream.");
    // The two bytes that arrived sit in the low half, 0x01 + (0x02 << 8) = 0x0201. The mask keeps
    // the upper half out of the check.
    EXPECT_EQ(value & 0xFFFF, 0x0201);
    EXPECT_TRUE(source.eof());
}

TEST(CollectionOperatorTest, ReadsCountThenElements) {
    using IntStack = Stack<std::int32_t, HeapAllocator, int>;
    struct Case {
        std::string bytes;
        std::string message;
        int count;
        int capacity;
    };
    std::string const three = bytesOf(std::int32_t(3)) + bytesOf(10) + bytesOf(20) + bytesOf(30);
    // The last case keeps 12 of the 16 bytes: the count and two elements. The container already
    // has its full size when loading the third element throws, so size and capacity stay at 3. A
    // negative count is refused before the container changes.
    Case const cases[] = {
        {three + "x", "<no exception>", 3, 3},
        {bytesOf(std::int32_t(0)) + "x", "<no exception>", 0, 0},
        {bytesOf(std::int32_t(-1)) + bytesOf(10),
         "Reading a collection through a BinaryInputStream with negative element count.", 0, 0},
        {three.substr(0, 12), "Could not load object from the stream.", 3, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        PlainSource source(c.bytes);
        IntStack stack;
        EXPECT_EQ(messageOf([&] { source >> stack; }), c.message);
        EXPECT_EQ(stack.size(), c.count);
        EXPECT_EQ(stack.capacity(), c.capacity);
        // Compares two elements at most, because in the cut case the third was never loaded.
        for (int i = 0; i < std::min(c.count, 2); ++i) {
            EXPECT_EQ(stack[i], 10 * (i + 1));
        }
    }
    // A complete read leaves what follows the collection in the stream.
    PlainSource source(three + "x");
    IntStack stack;
    source >> stack;
    EXPECT_EQ(readBytes(source, 2), "x");
}

TEST(CollectionOperatorTest, GrowsByTheContainerRule) {
    Stack<std::int16_t, HeapAllocator, int> stack{1, 2, 3};
    PlainSource source(bytesOf(std::int32_t(5)) + std::string(10, '\0'));
    source >> stack;
    EXPECT_EQ(stack.size(), 5);
    // Growing from 3 elements to 5 makes room for 6, whereas the empty stack of the previous test
    // got room for exactly 3.
    EXPECT_EQ(stack.capacity(), 6);
}

TEST(CheckGuardTest, PassesOnTheExpectedValueAndNamesItOtherwise) {
    PlainSource source(bytesOf(0xDEADBEEFu) + bytesOf(0x12345678u));
    checkGuard(source, 0xDEADBEEFu);
    // The message gives the expected guard in decimal, 0xDEADBEEF = 3735928559, and not the value
    // that was found.
    EXPECT_EQ(messageOf([&] { checkGuard(source, 0xDEADBEEFu); }), "checkGuard() failed. Guard: 3735928559");
}

TEST(BinaryOutputStreamTest, WriteSkipsEmptyDataAndFlushReturnsTheStream) {
    std::string bytes;
    StringSink sink(bytes);
    // A null pointer, a zero count and a negative count are each dropped before they reach the
    // sink.
    sink.write(nullptr, 3);
    sink.write("abc", 0);
    sink.write("abc", -1);
    EXPECT_EQ(sink.writes(), 0);
    sink.write("abc", 2);
    EXPECT_EQ(bytes, "ab");
    // Equal addresses prove that flush hands back the same stream and no copy.
    EXPECT_EQ(&flush(sink), &sink);
    EXPECT_EQ(sink.flushes(), 1);
}
