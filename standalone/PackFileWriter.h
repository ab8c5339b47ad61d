#pragma once

#include "base/io/FileReplacement.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <cstdint>
#include <vector>

namespace Tessra {

// Writes a pack file that PackFileVfs reads: entries are enciphered as they are added, the index
// is written by finish(). The pack is written beside the target and replaces it only when finished:
// a failed or unfinished pack leaves the previous file as it was.
class PackFileWriter {
public:
    PackFileWriter(FilePath const& path, std::uint32_t seed);

    // Adds an entry under its path relative to the pack; compressed entries are deflated first.
    void add(String const& name, std::uint8_t const* data, std::int64_t size, bool compress);

    // Writes the index and the trailer and puts the pack in the target's place.
    void finish();

private:
    Io::FileReplacement mFile;
    std::uint32_t mSeed;
    std::uint64_t mState;
    std::vector<std::uint8_t> mIndex;
};

} // namespace Tessra
