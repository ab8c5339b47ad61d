#pragma once

#include "base/common/Stack.h"

#include <OpenEXR/ImfIO.h>

#include <cstdint>

namespace Tessra {

// OpenEXR's output stream into a byte stack, from byte 0: a write past the count extends the count
// (the storage grows by the stack's rule), and the count never shrinks, so bytes the stack held
// beyond the file's end stay. Positions are 64-bit; a write that would end past the largest count a
// stack can hold fails with OpenEXR's I/O error instead of wrapping.
class MyOutputStream final : public Imf::OStream {
public:
    explicit MyOutputStream(Stack<unsigned char, HeapAllocator, int>& out) : Imf::OStream("{memory}"), mOut(out) {}

    void write(char const data[], int n) override;
    std::uint64_t tellp() override { return mPosition; }
    // Later writes start here; the library never seeks past what it wrote.
    void seekp(std::uint64_t const position) override { mPosition = position; }

private:
    Stack<unsigned char, HeapAllocator, int>& mOut;
    std::uint64_t mPosition = 0;
};

// OpenEXR's input stream over a byte stack, read in place: memory-mapped reads return addresses
// into the stack, which must outlive the stream and stay unchanged. A read that reaches past the
// count throws OpenEXR's input error "Unexpected end of file.".
class MyInputStream final : public Imf::IStream {
public:
    explicit MyInputStream(Stack<unsigned char, HeapAllocator, int> const& in) : Imf::IStream("{memory}"), mIn(in) {}

    bool isMemoryMapped() const override { return true; }
    // True while bytes remain after the ones read.
    bool read(char data[], int n) override;
    char* readMemoryMapped(int n) override;
    std::uint64_t tellg() override { return mPosition; }
    // Tested by the next read.
    void seekg(std::uint64_t const position) override { mPosition = position; }

private:
    // The address of the n bytes at the position, which then moves past them.
    unsigned char const* take(int n);

    Stack<unsigned char, HeapAllocator, int> const& mIn;
    std::uint64_t mPosition = 0;
};

} // namespace Tessra
