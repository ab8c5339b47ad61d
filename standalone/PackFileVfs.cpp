/*
 * Opens a pack from both ends: the header gives the seed, the trailer leads to the index, and one
 * pass over the inflated index fills the entry map. The index gives sizes but no positions, so
 * each entry's offset and keystream state are running sums over the records before it. Lookups
 * then use only that map. A stored entry is deciphered from the file as it is read, while a
 * compressed one is inflated whole into memory, which makes it seekable.
 */
#include "standalone/PackFileVfs.h"

#include "base/io/ArrayInputStream.h"
#include "base/io/DeflateInputStream.h"
#include "base/io/FileInputStream.h"
#include "base/io/TextReading.h"
#include "standalone/PackFileInputStream.h"
#include "standalone/PackKeystream.h"

#include <algorithm>

namespace Tessra {
namespace {

// The file header (guard and seed) and the trailer (index length).
constexpr std::int64_t HEADER_SIZE = 8;
constexpr std::int64_t TRAILER_SIZE = 8;
// The bytes of an index record besides its name: the name's end, two sizes and the flag.
constexpr std::int64_t INDEX_RECORD_BYTES = 1 + 8 + 8 + 1;
// Deflate never expands data by more than this factor when it decompresses.
constexpr std::int64_t MAX_DEFLATE_RATIO = 1032;

Exception corrupt(FilePath const& path, char const* what) {
    return Exception("Invalid pack file '" + path.nativeStr() + "': " + String(what));
}

// The index as it inflates, cut off with an exception once it passes its allowance: a single name
// of the index cannot grow without bound either.
class BoundedIndex : public Io::BinaryInputStream {
public:
    BoundedIndex(AutoPtr<Io::BinaryInputStream> source, std::int64_t const allowance, FilePath const& path)
        : mSource(std::move(source)), mLeft(allowance), mPath(path) {}

protected:
    std::int64_t readImpl(void* const target, std::int64_t const count) override {
        std::int64_t const got = mSource->read(target, count);
        mLeft -= got;
        // The bytes are already in the target when they are counted, so an overrun is at most one
        // read long. A total that equals the allowance still passes.
        if (mLeft < 0) {
            throw corrupt(mPath, "the index unpacks to more than the pack allows");
        }
        return got;
    }
    bool eofImpl() const override { return mSource->eof(); }

private:
    AutoPtr<Io::BinaryInputStream> mSource;
    std::int64_t mLeft;
    FilePath mPath;
};

} // namespace

bool PackFileVfs::isPackFile(FilePath const& path) {
    try {
        Io::FileInputStream file(path);
        Io::checkGuard(file, PackKeystream::GUARD);
        return true;
    } catch (...) {
        return false;
    }
}

PackFileVfs::PackFileVfs(FilePath const& path) : mPath(path) {
    std::int64_t fileLength = 0;
    {
        Io::FileInputStream file(path);
        Io::checkGuard(file, PackKeystream::GUARD);
        file >> mSeed;
        file.seekg(-TRAILER_SIZE, Io::SeekOrigin::End);
        file >> mIndexLength;
        // Reading the trailer has left the position at the end of the file, so it equals the
        // file's length.
        fileLength = file.tellg();
    }
    if (fileLength < HEADER_SIZE + TRAILER_SIZE || mIndexLength < 0 ||
        mIndexLength > fileLength - HEADER_SIZE - TRAILER_SIZE) {
        throw corrupt(path, "the index length does not fit the file");
    }
    // In a file of 1000 bytes with an index of 200, the index starts at 792 and the entries have
    // bytes 8 to 791. readIndex() needs both members, so they are set before it runs.
    mIndexOffset = fileLength - TRAILER_SIZE - mIndexLength;
    mFileLength = fileLength;
    if (mIndexLength > 0) {
        readIndex();
    }
}

void PackFileVfs::readIndex() {
    std::uint64_t const initial = PackKeystream::initialState(mSeed);
    std::int64_t const totalAllowance = std::max(MIN_EXPANSION_ALLOWANCE, mFileLength * MAX_EXPANSION);
    BoundedIndex index(
        makeAutoPtr<Io::DeflateInputStream>(makeAutoPtr<PackFileInputStream>(mPath, mIndexOffset, mIndexLength, initial)),
        totalAllowance, mPath);
    std::int64_t offset = HEADER_SIZE;
    std::uint64_t state = initial;
    std::int64_t counter = 0;
    std::int64_t unpackedTotal = 0;
    while (Optional<String> const name = Io::readLineUtf8(index, '\0', {})) {
        std::int64_t storedSize = 0;
        std::int64_t unpackedSize = 0;
        std::uint8_t compressed = 0;
        index >> storedSize >> unpackedSize >> compressed;
        // Compares with the room left instead of adding size to offset, so a huge size cannot
        // overflow the sum.
        if (storedSize < 0 || storedSize > mIndexOffset - offset) {
            throw corrupt(mPath, "an entry lies outside the data area");
        }
        if (compressed != 0 &&
            (unpackedSize < 0 || unpackedSize > MAX_UNPACKED_SIZE || unpackedSize > storedSize * MAX_DEFLATE_RATIO)) {
            throw corrupt(mPath, "an entry's unpacked size is out of range");
        }
        if (counter >= MAX_ENTRIES) {
            throw corrupt(mPath, "the index lists too many entries");
        }
        // A stored entry is opened by its stored size alone, so that size is counted and its
        // unpackedSize field is left unchecked.
        std::int64_t const unpacked = compressed != 0 ? unpackedSize : storedSize;
        if (unpacked > std::max(MIN_EXPANSION_ALLOWANCE, storedSize * MAX_EXPANSION)) {
            throw corrupt(mPath, "an entry unpacks to more than the pack allows");
        }
        // An entry of 1000 bytes named "a.bin" adds 1000 + 5 + 18 = 1023. Empty entries therefore
        // use up the total too.
        unpackedTotal += unpacked + std::int64_t(name->length()) + INDEX_RECORD_BYTES;
        if (unpackedTotal > totalAllowance) {
            throw corrupt(mPath, "the entries unpack to more than the pack allows");
        }
        FilePath const entryName(*name);
        // A repeated path replaces the earlier entry, yet offset, state and counter still move
        // past both records: later entries keep their places, and the ids have a gap.
        mEntries.insert_or_assign(entryName.genericStr(), Entry{entryName, storedSize, unpackedSize, offset, state,
                                                                counter, compressed != 0});
        // Offset and state must move by the same count. After entries of 100 and 50 stored bytes,
        // the next starts at 158 with a state 150 steps past the initial one.
        offset += storedSize;
        state = PackKeystream::advance(state, static_cast<std::uint64_t>(storedSize));
        ++counter;
    }
}

PackFileVfs::Entry const* PackFileVfs::find(FilePath const& path) const {
    auto const found = mEntries.find(path.genericStr());
    return found == mEntries.end() ? nullptr : &found->second;
}

AutoPtr<Io::SeekableBinaryInputStream> PackFileVfs::openForReading(FilePath const& path) const {
    Entry const* const entry = find(path);
    if (!entry) {
        throw Exception::fileAccess(path);
    }
    if (!entry->compressed) {
        return makeAutoPtr<PackFileInputStream>(mPath, entry->offset, entry->storedSize, entry->startState);
    }
    if (entry->unpackedSize == 0) {
        // Static, so the pointer given to the stream stays valid after this method returns.
        static constexpr std::uint8_t NO_DATA[1] = {};
        return makeAutoPtr<Io::MemoryInputStream>(NO_DATA, std::int64_t(0));
    }
    Io::ArrayInputStream<>::Bytes bytes(entry->unpackedSize);
    {
        Io::DeflateInputStream inflating(
            makeAutoPtr<PackFileInputStream>(mPath, entry->offset, entry->storedSize, entry->startState));
        std::int64_t const got = inflating.read(bytes.data(), entry->unpackedSize);
        // The extra byte detects data that goes on too long: with an unpacked size of 10 and 12
        // bytes of data, the first read gets its 10 and only the second shows the mismatch.
        std::uint8_t extra = 0;
        if (got != entry->unpackedSize || inflating.read(&extra, 1) != 0) {
            throw corrupt(mPath, "an entry does not inflate to its unpacked size");
        }
    }
    return makeAutoPtr<Io::ArrayInputStream<>>(std::move(bytes));
}

bool PackFileVfs::fileExists(FilePath const& path) const {
    return find(path) != nullptr;
}

std::uint64_t PackFileVfs::fileId(FilePath const& path) const {
    Entry const* const entry = find(path);
    if (!entry) {
        throw Exception("PackFileVfs::fileId() - fileName not recognized.");
    }
    return static_cast<std::uint64_t>(entry->index);
}

} // namespace Tessra
