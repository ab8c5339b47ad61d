#pragma once

#include "base/string/String.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

// The MD5 message digest of RFC 1321. Collect the message with update, then finalize; the digest is
// fixed from then on and a new message needs init. Bytes added after finalize are ignored. One
// thread at a time per object. MD5 is no protection against a deliberate forgery; the system uses
// it only to sign its benchmark submissions as the results service expects.
class MD5 {
public:
    MD5();
    // The digest of all bytes of `text`, finalized.
    explicit MD5(std::string const& text);

    // Back to the initial state: not finalized, no bytes.
    void init();
    void update(unsigned char const* data, unsigned length);
    void update(char const* data, unsigned length);
    // Pads the message, fixes the digest and clears the buffer and the count; later calls do nothing.
    MD5& finalize();

    bool isFinalized() const { return finalized; }
    // The 16 digest bytes; meaningful once finalized.
    unsigned char const* digestBytes() const { return digest; }
    // The 32 lower-case hexadecimal digits of the digest; empty when not finalized.
    std::string hexdigest() const;

    // Writes hexdigest(): nothing for an object that is not finalized.
    friend std::ostream& operator<<(std::ostream& out, MD5 const& md5);

private:
    static constexpr int BLOCK_SIZE = 64;

    // Digests whole 64-byte blocks at `blocks`.
    void transform(unsigned char const* blocks, std::size_t blockCount);

    bool finalized = false;
    unsigned char buffer[BLOCK_SIZE] = {};
    // The message length in bits modulo 2^64, low word first.
    std::uint32_t count[2] = {};
    std::uint32_t state[4] = {};
    unsigned char digest[16] = {};
};

namespace Tessra {

// The 32 lower-case hexadecimal digits of the MD5 digest of `size` bytes at `data` (0 bytes: the
// digest of the empty message). Reentrant.
String getMd5Ascii(unsigned char const* data, int size);

} // namespace Tessra
