/*
 * Carries OpenEXR's reads and writes over byte stacks in memory. Each stream keeps a position that
 * a seek sets untested; the next write or read checks it before touching the stack. Both kinds of
 * read go through take, which checks the range and moves the position.
 */
#include "renderer/frameBuffer/ExrMemoryStreams.h"

#include <OpenEXR/Iex.h>

#include <cstring>
#include <limits>

namespace Tessra {

void MyOutputStream::write(char const data[], int const n) {
    if (n < 0) {
        throw Iex::ArgExc("Negative write to {memory}.");
    }
    std::uint64_t const end = mPosition + std::uint64_t(n);
    if (end > std::uint64_t(std::numeric_limits<int>::max())) {
        throw Iex::IoExc("The image does not fit into {memory}.");
    }
    // Overwriting inside the count leaves it: of 100 bytes, 8 written at 20 keep 100, 8 at 96 make
    // 104.
    if (end > std::uint64_t(mOut.size())) {
        mOut.setSize(int(end));
    }
    if (n > 0) {
        std::memcpy(mOut.data() + mPosition, data, std::size_t(n));
    }
    mPosition = end;
}

unsigned char const* MyInputStream::take(int const n) {
    std::uint64_t const count = std::uint64_t(mIn.size());
    // The position is compared first, since a seek may lie past the end and the subtraction would
    // then wrap.
    if (n < 0 || mPosition > count || std::uint64_t(n) > count - mPosition) {
        throw Iex::InputExc("Unexpected end of file.");
    }
    unsigned char const* const bytes = mIn.data() + mPosition;
    mPosition += std::uint64_t(n);
    return bytes;
}

bool MyInputStream::read(char data[], int const n) {
    unsigned char const* const bytes = take(n);
    if (n > 0) {
        std::memcpy(data, bytes, std::size_t(n));
    }
    return mPosition != std::uint64_t(mIn.size());
}

char* MyInputStream::readMemoryMapped(int const n) {
    // The library only reads through the address.
    return const_cast<char*>(reinterpret_cast<char const*>(take(n)));
}

} // namespace Tessra
