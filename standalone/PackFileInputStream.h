#pragma once

#include "base/io/FileInputStream.h"
#include "base/io/FilePath.h"

#include <cstdint>

namespace Tessra {

// Reads and deciphers one region of a pack file. It opens the file itself and keeps copies of
// the region's numbers, so it may outlive the file system that made it.
class PackFileInputStream : public Io::SeekableBinaryInputStream {
public:
    PackFileInputStream(FilePath const& path, std::int64_t offset, std::int64_t length, std::uint64_t startState);

    std::int64_t tellg() const override { return mPosition; }
    void seekg(std::int64_t offset, Io::SeekOrigin origin) override;

protected:
    std::int64_t readImpl(void* target, std::int64_t count) override;
    bool eofImpl() const override { return mEnd; }

private:
    FilePath mPath;
    Io::FileInputStream mFile;
    std::int64_t mOffset;
    std::int64_t mLength;
    std::int64_t mPosition = 0;
    bool mEnd = false;
    std::uint64_t mStartState;
    std::uint64_t mState;
};

} // namespace Tessra
