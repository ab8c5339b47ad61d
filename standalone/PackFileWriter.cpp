/*
 * Builds a pack front to back: the constructor writes the header, add() writes each region at once
 * and keeps its record in memory, and finish() appends the index and its length. One keystream
 * state runs through the regions in the order of the add() calls, the same order as the records,
 * which lets the reader recover positions from sizes alone. finish() comes last, once.
 */
#include "standalone/PackFileWriter.h"

#include "base/io/DeflateOutputStream.h"
#include "standalone/PackKeystream.h"

#include <cstring>

namespace Tessra {
namespace {

// Collects what a stream writes into a vector the caller keeps.
class VectorSink : public Io::BinaryOutputStream {
public:
    explicit VectorSink(std::vector<std::uint8_t>& bytes) : mBytes(bytes) {}
    void flush() override {}

protected:
    void writeImpl(void const* data, std::int64_t const count) override {
        auto const* const first = static_cast<std::uint8_t const*>(data);
        mBytes.insert(mBytes.end(), first, first + count);
    }

private:
    std::vector<std::uint8_t>& mBytes;
};

std::vector<std::uint8_t> deflate(std::uint8_t const* data, std::int64_t const size) {
    std::vector<std::uint8_t> compressed;
    Io::DeflateOutputStream stream(makeAutoPtr<VectorSink>(compressed));
    stream.write(data, size);
    // Closing writes out what the compressor still holds, so the vector is complete before it is
    // returned.
    stream.close();
    return compressed;
}

template <typename T>
void append(std::vector<std::uint8_t>& bytes, T const value) {
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

} // namespace

PackFileWriter::PackFileWriter(FilePath const& path, std::uint32_t const seed)
    : mFile(path), mSeed(seed), mState(PackKeystream::initialState(seed)) {
    std::uint32_t const header[2] = {PackKeystream::GUARD, seed};
    mFile.stream().write(header, sizeof(header));
}

void PackFileWriter::add(String const& name, std::uint8_t const* data, std::int64_t const size, bool const compress) {
    std::vector<std::uint8_t> region = compress ? deflate(data, size) : std::vector<std::uint8_t>(data, data + size);
    // Leaves mState after the region's last byte, where the next entry goes on.
    PackKeystream::apply(region.data(), std::int64_t(region.size()), mState);
    mFile.stream().write(region.data(), std::int64_t(region.size()));

    String::CharArray<char> const utf8 = String::toNative(name);
    // The added 1 copies the terminating null, which readIndex() takes as the name's end.
    mIndex.insert(mIndex.end(), utf8.cStr(), utf8.cStr() + std::strlen(utf8.cStr()) + 1);
    append(mIndex, std::int64_t(region.size()));
    append(mIndex, size);
    append(mIndex, std::uint8_t(compress ? 1 : 0));
}

void PackFileWriter::finish() {
    std::vector<std::uint8_t> index = deflate(mIndex.data(), std::int64_t(mIndex.size()));
    // Starts again from the seed instead of going on from mState, because the reader deciphers the
    // index before it knows any entry's size.
    std::uint64_t state = PackKeystream::initialState(mSeed);
    PackKeystream::apply(index.data(), std::int64_t(index.size()), state);
    mFile.stream().write(index.data(), std::int64_t(index.size()));
    std::int64_t const length = std::int64_t(index.size());
    mFile.stream().write(&length, sizeof(length));
    mFile.commit();
}

} // namespace Tessra
