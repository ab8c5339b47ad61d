#pragma once

#include "base/io/Vfs.h"

#include <cstdint>
#include <map>

namespace Tessra {

// A pack file as a read-only file system: a guard word, a seed word, the enciphered entries back
// to back, the deflated and enciphered index and the index length. Everything is read and checked
// by the constructor; afterwards the object only answers lookups, from any thread.
class PackFileVfs : public Io::Abstract::VirtualFileSystem {
public:
    // Whether the file opens and starts with the pack guard word. Never throws.
    static bool isPackFile(FilePath const& path);

    explicit PackFileVfs(FilePath const& path);

    AutoPtr<Io::SeekableBinaryInputStream> openForReading(FilePath const& path) const override;
    bool fileExists(FilePath const& path) const override;
    // The entry's position in the index.
    std::uint64_t fileId(FilePath const& path) const override;

    // A compressed entry's unpacked size is refused above this many bytes, and above what deflate
    // can produce from its stored size.
    static constexpr std::int64_t MAX_UNPACKED_SIZE = std::int64_t(1) << 32;
    // What a pack may unpack to, each entry and all of them together: MAX_EXPANSION times the
    // pack's (or the entry's stored) size, or MIN_EXPANSION_ALLOWANCE when that is more. Scenes,
    // meshes and textures stay far below; a pack made to fill memory is refused when it is opened.
    static constexpr std::int64_t MAX_EXPANSION = 64;
    static constexpr std::int64_t MIN_EXPANSION_ALLOWANCE = std::int64_t(64) << 20;
    // The index lists at most this many entries; its records count towards the total above.
    static constexpr std::int64_t MAX_ENTRIES = std::int64_t(1) << 20;

private:
    struct Entry {
        FilePath name;
        std::int64_t storedSize;
        std::int64_t unpackedSize;
        std::int64_t offset;
        std::uint64_t startState;
        std::int64_t index;
        bool compressed;
    };

    void readIndex();
    Entry const* find(FilePath const& path) const;

    FilePath mPath;
    std::uint32_t mSeed = 0;
    std::int64_t mIndexLength = 0;
    std::int64_t mIndexOffset = 0;
    std::int64_t mFileLength = 0;
    std::map<String, Entry> mEntries;
};

} // namespace Tessra
