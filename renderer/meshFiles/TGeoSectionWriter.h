#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/io/DeflateOutputStream.h"
#include "base/io/Stream.h"
#include "renderer/structs/Pos.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Tessra::Io::Detail {

// Writes one tagged section of a TGeo file: the tag, the size, and the data compressed as one zlib
// stream. The size is written as 0 first and patched by finish(), once the compressed length is
// known. Values are gathered in a small buffer and passed to the compressor in blocks.
class TGeoSectionWriter : public Noncopyable {
public:
    TGeoSectionWriter(SeekableBinaryOutputStream& file, std::int32_t tag);

    template <typename T>
        requires std::is_trivially_copyable_v<T>
    void put(T const& value) {
        if (mFilled + std::int32_t(sizeof(T)) > mBuffer.size()) {
            drain();
        }
        std::memcpy(mBuffer.data() + mFilled, &value, sizeof(T));
        mFilled += std::int32_t(sizeof(T));
    }

    // x, y and z of the position.
    void putXyz(Pos const& position) {
        put(position.x);
        put(position.y);
        put(position.z);
    }

    // Ends the compressed stream, writes the section's size and leaves the file at the section's end.
    void finish();

private:
    void drain();

    SeekableBinaryOutputStream& mFile;
    std::int64_t mSizePosition = 0;
    DeflateOutputStream mDeflate;
    Array<std::uint8_t> mBuffer;
    std::int32_t mFilled = 0;
};

} // namespace Tessra::Io::Detail
