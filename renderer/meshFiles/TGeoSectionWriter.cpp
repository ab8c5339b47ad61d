/*
 * Writes a section header with a provisional size, sends the values through a buffer into the
 * compressor, and finally seeks back to store the real size. finish must come after the last put,
 * and nothing else may write to the file in between.
 */
#include "renderer/meshFiles/TGeoSectionWriter.h"

#include "base/io/ForwardingStream.h"

namespace Tessra::Io::Detail {

namespace {

constexpr std::int32_t BUFFER_SIZE = 65536;

// Writes the tag and the size placeholder; returns the position of the size field.
std::int64_t writeSectionHeader(SeekableBinaryOutputStream& file, std::int32_t const tag) {
    file.write(&tag, sizeof(tag));
    std::int64_t const sizePosition = file.tellp();
    std::int64_t const placeholder = 0;
    file.write(&placeholder, sizeof(placeholder));
    return sizePosition;
}

} // namespace

TGeoSectionWriter::TGeoSectionWriter(SeekableBinaryOutputStream& file, std::int32_t const tag)
    : mFile(file),
      mSizePosition(writeSectionHeader(file, tag)),
      mDeflate(AutoPtr<BinaryOutputStream>(makeAutoPtr<ForwardingBinaryOutputStream>(file))),
      mBuffer(BUFFER_SIZE) {}

void TGeoSectionWriter::drain() {
    mDeflate.write(mBuffer.data(), mFilled);
    mFilled = 0;
}

void TGeoSectionWriter::finish() {
    drain();
    mDeflate.close();
    std::int64_t const end = mFile.tellp();
    // The size covers only the compressed data, not its own 8-byte field. With the size field at
    // 104 and the end at 162, it is 162 - 104 - 8 = 50.
    std::int64_t const size = end - mSizePosition - std::int64_t(sizeof(std::int64_t));
    mFile.seekp(mSizePosition, SeekOrigin::Begin);
    mFile.write(&size, sizeof(size));
    mFile.seekp(end, SeekOrigin::Begin);
}

} // namespace Tessra::Io::Detail
