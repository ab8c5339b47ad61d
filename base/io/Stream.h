#pragma once

#include "base/common/Array.h"
#include "base/common/Exception.h"
#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "base/string/String.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace Tessra::Io {

// Origin of a seek; the values are those of the C library's SEEK_SET, SEEK_CUR and SEEK_END.
enum class SeekOrigin : std::int32_t {
    Begin = 0,
    Current = 1,
    End = 2,
};

// A source of bytes. Bytes handed back with putBack are returned by the next reads before anything
// else from the source.
class BinaryInputStream : public Polymorphic {
public:
    BinaryInputStream() = default;
    BinaryInputStream(BinaryInputStream const&) = delete;
    BinaryInputStream& operator=(BinaryInputStream const&) = delete;
    ~BinaryInputStream() override = default;

    // Makes the count bytes at data the next bytes that reads return. They must be the last bytes
    // the last read delivered, at most as many as it delivered.
    virtual void putBack(void const* data, std::int64_t count);

    // Reads up to count bytes and returns how many arrived; a short count means the source ended.
    std::int64_t read(void* target, std::int64_t count);

    bool eof() const;

protected:
    virtual std::int64_t readImpl(void* target, std::int64_t count) = 0;
    virtual bool eofImpl() const = 0;

private:
    Array<std::uint8_t, HeapAllocator, std::int64_t> mPutBack;
    std::int64_t mPendingLength = 0;
    std::int64_t mPendingPosition = 0;
    std::int64_t mLastRead = 0;
};

// A source that can tell and change its position; a put-back is a backward seek.
class SeekableBinaryInputStream : public BinaryInputStream {
public:
    void putBack(void const* data, std::int64_t count) override;

    virtual std::int64_t tellg() const = 0;
    virtual void seekg(std::int64_t offset, SeekOrigin origin) = 0;
};

// A sink of bytes. writeImpl writes all bytes or throws.
class BinaryOutputStream : public Polymorphic {
public:
    BinaryOutputStream() = default;
    BinaryOutputStream(BinaryOutputStream const&) = delete;
    BinaryOutputStream& operator=(BinaryOutputStream const&) = delete;
    ~BinaryOutputStream() override = default;

    virtual void flush() = 0;

    void write(void const* data, std::int64_t count);

protected:
    virtual void writeImpl(void const* data, std::int64_t count) = 0;
};

class SeekableBinaryOutputStream : public BinaryOutputStream {
public:
    virtual std::int64_t tellp() const = 0;
    virtual void seekp(std::int64_t offset, SeekOrigin origin) = 0;
};

BinaryOutputStream& flush(BinaryOutputStream& stream);

// One read of exactly count bytes; throws when fewer arrive.
void readRequired(BinaryInputStream& stream, void* target, std::int64_t count);

// Reads a value as the raw bytes of its in-memory image, in host byte order.
template <typename T>
    requires std::is_trivially_copyable_v<T>
BinaryInputStream& operator>>(BinaryInputStream& stream, T& value) {
    if (stream.read(&value, sizeof(T)) != std::int64_t(sizeof(T))) {
        throw Exception("Could not load object from the stream.");
    }
    return stream;
}

namespace Detail {

// Grows the storage by the container's rule and sets the element count; elements are not
// initialised here.
template <typename Collection>
void resizeCollection(Collection& collection, std::int32_t count) {
    collection.setSize(typename Collection::IndexType(count));
}

} // namespace Detail

// Reads a growable collection: a signed 32-bit element count followed by the elements.
template <typename T, typename Allocator, typename IndexT, template <typename, typename, typename> class Collection>
    requires requires(Collection<T, Allocator, IndexT>& c) { c.setSize(IndexT(0)); }
BinaryInputStream& operator>>(BinaryInputStream& stream, Collection<T, Allocator, IndexT>& collection) {
    std::int32_t count = 0;
    stream >> count;
    if (count < 0) {
        throw Exception("Reading a collection through a BinaryInputStream with negative element count.");
    }
    Detail::resizeCollection(collection, count);
    for (std::int32_t i = 0; i < count; ++i) {
        stream >> collection[IndexT(i)];
    }
    return stream;
}

// The bytes left in a stream that can tell its length; -1 for any other stream.
std::int64_t remainingBytes(BinaryInputStream& stream);

// Reads `count` values as their raw bytes into `values`, replacing what it held. A seekable stream
// that holds fewer bytes is refused before anything is allocated; from any other stream the values
// are read a block at a time, so the storage grows with the bytes that actually arrive, whatever
// count the caller was told. A short stream throws "Could not load object from the stream.".
template <typename T, typename Allocator, typename IndexT>
    requires std::is_trivially_copyable_v<T>
void readValues(BinaryInputStream& stream, IndexT const count, Stack<T, Allocator, IndexT>& values) {
    constexpr IndexT BLOCK = IndexT(4096);
    constexpr std::int64_t SIZE = std::int64_t(sizeof(T));
    std::int64_t const remaining = remainingBytes(stream);
    if (count < 0 || (remaining >= 0 && std::int64_t(count) * SIZE > remaining)) {
        throw Exception("Could not load object from the stream.");
    }
    values.clear();
    for (IndexT done = 0; done < count;) {
        IndexT const step = count - done < BLOCK ? count - done : BLOCK;
        values.setSize(done + step);
        if (stream.read(&values[done], std::int64_t(step) * SIZE) != std::int64_t(step) * SIZE) {
            throw Exception("Could not load object from the stream.");
        }
        done += step;
    }
}

// Reads a guard value and throws when it differs from the expected one.
template <typename T>
void checkGuard(BinaryInputStream& stream, T const& expected) {
    T value{};
    stream >> value;
    if (value != expected) {
        throw Exception(String("checkGuard() failed. Guard: ") + String(std::to_string(expected).c_str()));
    }
}

} // namespace Tessra::Io
