/*
 * Computes an MD5 digest incrementally. The bit count doubles as the buffer's fill level, so
 * update derives from it where new bytes go, and passes full 64-byte blocks to transform, which
 * folds them into the four state words. finalize feeds the padding and length through the same
 * update path, then copies the state out as the digest that hexdigest prints. An object that has
 * been finalized ignores further input until init is called.
 */
#include "base/common/Md5.h"

#include <cstring>
#include <ostream>

// Both transform, loading message bytes into words, and finalize, storing the length and the state
// as bytes, use plain memcpy with no byte swapping. On a big-endian host the digests would come
// out wrong, so the build stops instead.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "MD5 reads its message words in host order");

namespace {

constexpr std::uint32_t INITIAL_STATE[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
// The length field of the padding: the message length in bits, 8 bytes, at the end of a block.
constexpr unsigned LENGTH_FIELD_SIZE = 8;
// 56: the offset in a block at which the padding ends, so that the length field fills the last 8
// bytes.
constexpr unsigned PADDING_BOUNDARY = 64 - LENGTH_FIELD_SIZE;

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit word. The steps below
// use 4 to 23.
inline std::uint32_t rotateLeft(std::uint32_t const x, int const n) {
    return (x << n) | (x >> (32 - n));
}

// The four auxiliary functions of RFC 1321, in forms with fewer operations that give the same bits.
inline std::uint32_t f(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // A bitwise choice: where a bit of x is 1 the result takes the bit of y, otherwise that of z.
    return z ^ (x & (y ^ z));
}
inline std::uint32_t g(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // The same choice with z as the selector: a 1 bit takes x, a 0 bit takes y.
    return y ^ (z & (x ^ y));
}
inline std::uint32_t h(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
inline std::uint32_t i(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

// Only the first state argument is written. Callers rotate the argument order (a b c d, then d a b
// c, and so on), so the words themselves never have to be moved between steps. Sums wrap modulo
// 2^32, as the algorithm requires.
#define MD5_STEP(fn, a, b, c, d, word, shift, constant) a = b + rotateLeft(a + fn(b, c, d) + (word) + (constant), shift)

// The four rounds of the block transform, sixteen steps each; every step mixes one message word
// and one constant of RFC 1321 into one state word. They stay inline so that the transform keeps
// its words in registers.

// Round 1: the message words in order, mixed by f.
inline void roundF(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                   std::uint32_t const* const x) {
    MD5_STEP(f, a, b, c, d, x[0], 7, 0xd76aa478u);
    MD5_STEP(f, d, a, b, c, x[1], 12, 0xe8c7b756u);
    MD5_STEP(f, c, d, a, b, x[2], 17, 0x242070dbu);
    MD5_STEP(f, b, c, d, a, x[3], 22, 0xc1bdceeeu);
    MD5_STEP(f, a, b, c, d, x[4], 7, 0xf57c0fafu);
    MD5_STEP(f, d, a, b, c, x[5], 12, 0x4787c62au);
    MD5_STEP(f, c, d, a, b, x[6], 17, 0xa8304613u);
    MD5_STEP(f, b, c, d, a, x[7], 22, 0xfd469501u);
    MD5_STEP(f, a, b, c, d, x[8], 7, 0x698098d8u);
    MD5_STEP(f, d, a, b, c, x[9], 12, 0x8b44f7afu);
    MD5_STEP(f, c, d, a, b, x[10], 17, 0xffff5bb1u);
    MD5_STEP(f, b, c, d, a, x[11], 22, 0x895cd7beu);
    MD5_STEP(f, a, b, c, d, x[12], 7, 0x6b901122u);
    MD5_STEP(f, d, a, b, c, x[13], 12, 0xfd987193u);
    MD5_STEP(f, c, d, a, b, x[14], 17, 0xa679438eu);
    MD5_STEP(f, b, c, d, a, x[15], 22, 0x49b40821u);
}

// Round 2: every fifth word from word 1, mixed by g.
inline void roundG(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                   std::uint32_t const* const x) {
    // Word indices wrap modulo 16: 1, 6, 11, then 16 becomes 0.
    MD5_STEP(g, a, b, c, d, x[1], 5, 0xf61e2562u);
    MD5_STEP(g, d, a, b, c, x[6], 9, 0xc040b340u);
    MD5_STEP(g, c, d, a, b, x[11], 14, 0x265e5a51u);
    MD5_STEP(g, b, c, d, a, x[0], 20, 0xe9b6c7aau);
    MD5_STEP(g, a, b, c, d, x[5], 5, 0xd62f105du);
    MD5_STEP(g, d, a, b, c, x[10], 9, 0x02441453u);
    MD5_STEP(g, c, d, a, b, x[15], 14, 0xd8a1e681u);
    MD5_STEP(g, b, c, d, a, x[4], 20, 0xe7d3fbc8u);
    MD5_STEP(g, a, b, c, d, x[9], 5, 0x21e1cde6u);
    MD5_STEP(g, d, a, b, c, x[14], 9, 0xc33707d6u);
    MD5_STEP(g, c, d, a, b, x[3], 14, 0xf4d50d87u);
    MD5_STEP(g, b, c, d, a, x[8], 20, 0x455a14edu);
    MD5_STEP(g, a, b, c, d, x[13], 5, 0xa9e3e905u);
    MD5_STEP(g, d, a, b, c, x[2], 9, 0xfcefa3f8u);
    MD5_STEP(g, c, d, a, b, x[7], 14, 0x676f02d9u);
    MD5_STEP(g, b, c, d, a, x[12], 20, 0x8d2a4c8au);
}

// Round 3: every third word from word 5, mixed by h.
inline void roundH(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                   std::uint32_t const* const x) {
    MD5_STEP(h, a, b, c, d, x[5], 4, 0xfffa3942u);
    MD5_STEP(h, d, a, b, c, x[8], 11, 0x8771f681u);
    MD5_STEP(h, c, d, a, b, x[11], 16, 0x6d9d6122u);
    MD5_STEP(h, b, c, d, a, x[14], 23, 0xfde5380cu);
    MD5_STEP(h, a, b, c, d, x[1], 4, 0xa4beea44u);
    MD5_STEP(h, d, a, b, c, x[4], 11, 0x4bdecfa9u);
    MD5_STEP(h, c, d, a, b, x[7], 16, 0xf6bb4b60u);
    MD5_STEP(h, b, c, d, a, x[10], 23, 0xbebfbc70u);
    MD5_STEP(h, a, b, c, d, x[13], 4, 0x289b7ec6u);
    MD5_STEP(h, d, a, b, c, x[0], 11, 0xeaa127fau);
    MD5_STEP(h, c, d, a, b, x[3], 16, 0xd4ef3085u);
    MD5_STEP(h, b, c, d, a, x[6], 23, 0x04881d05u);
    MD5_STEP(h, a, b, c, d, x[9], 4, 0xd9d4d039u);
    MD5_STEP(h, d, a, b, c, x[12], 11, 0xe6db99e5u);
    MD5_STEP(h, c, d, a, b, x[15], 16, 0x1fa27cf8u);
    MD5_STEP(h, b, c, d, a, x[2], 23, 0xc4ac5665u);
}

// Round 4: every seventh word from word 0, mixed by i.
inline void roundI(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                   std::uint32_t const* const x) {
    MD5_STEP(i, a, b, c, d, x[0], 6, 0xf4292244u);
    MD5_STEP(i, d, a, b, c, x[7], 10, 0x432aff97u);
    MD5_STEP(i, c, d, a, b, x[14], 15, 0xab9423a7u);
    MD5_STEP(i, b, c, d, a, x[5], 21, 0xfc93a039u);
    MD5_STEP(i, a, b, c, d, x[12], 6, 0x655b59c3u);
    MD5_STEP(i, d, a, b, c, x[3], 10, 0x8f0ccc92u);
    MD5_STEP(i, c, d, a, b, x[10], 15, 0xffeff47du);
    MD5_STEP(i, b, c, d, a, x[1], 21, 0x85845dd1u);
    MD5_STEP(i, a, b, c, d, x[8], 6, 0x6fa87e4fu);
    MD5_STEP(i, d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    MD5_STEP(i, c, d, a, b, x[6], 15, 0xa3014314u);
    MD5_STEP(i, b, c, d, a, x[13], 21, 0x4e0811a1u);
    MD5_STEP(i, a, b, c, d, x[4], 6, 0xf7537e82u);
    MD5_STEP(i, d, a, b, c, x[11], 10, 0xbd3af235u);
    MD5_STEP(i, c, d, a, b, x[2], 15, 0x2ad7d2bbu);
    MD5_STEP(i, b, c, d, a, x[9], 21, 0xeb86d391u);
}

} // namespace

MD5::MD5() {
    init();
}

MD5::MD5(std::string const& text) {
    init();
    update(text.data(), unsigned(text.size()));
    finalize();
}

void MD5::init() {
    finalized = false;
    count[0] = count[1] = 0;
    std::memcpy(state, INITIAL_STATE, sizeof(state));
    std::memset(buffer, 0, sizeof(buffer));
    std::memset(digest, 0, sizeof(digest));
}

void MD5::update(char const* const data, unsigned const length) {
    update(reinterpret_cast<unsigned char const*>(data), length);
}

void MD5::update(unsigned char const* data, unsigned length) {
    // The zero-length exit also means data is never touched for an empty call, so it may be null
    // then.
    if (finalized || length == 0) {
        return;
    }
    // Bytes already waiting in the buffer, from the bit count before this call.
    unsigned const used = (count[0] >> 3) & (BLOCK_SIZE - 1);
    // The shift drops the top three bits of length. They are added to the high word as length >>
    // 29, together with the carry, which shows as a low word smaller than the amount just added.
    std::uint32_t const bitsLow = std::uint32_t(length) << 3;
    count[0] += bitsLow;
    count[1] += (length >> 29) + (count[0] < bitsLow ? 1u : 0u);

    unsigned const space = BLOCK_SIZE - used;
    if (used != 0) {
        // Not enough to complete the block: the bytes wait in the buffer, and the count already
        // includes them.
        if (length < space) {
            std::memcpy(buffer + used, data, length);
            return;
        }
        // With 60 bytes waiting and 100 arriving, 4 complete the buffer and it is digested; of the
        // other 96, 64 go straight to transform and 32 are buffered.
        std::memcpy(buffer + used, data, space);
        transform(buffer, 1);
        data += space;
        length -= space;
    }
    // Whole blocks straight from the caller's memory, the rest into the buffer.
    std::size_t const blocks = length / BLOCK_SIZE;
    transform(data, blocks);
    std::memcpy(buffer, data + blocks * BLOCK_SIZE, length - blocks * BLOCK_SIZE);
}

MD5& MD5::finalize() {
    if (finalized) {
        return *this;
    }
    // The length is saved before padding, because the update calls below advance count as well.
    unsigned char lengthField[LENGTH_FIELD_SIZE];
    std::memcpy(lengthField, &count[0], 4);
    std::memcpy(lengthField + 4, &count[1], 4);

    // 0x80, then zeros up to 56 bytes modulo 64, then the bit count.
    static constexpr unsigned char PADDING[BLOCK_SIZE] = {0x80};
    unsigned const used = (count[0] >> 3) & (BLOCK_SIZE - 1);
    // Between 1 and 64 bytes, so the 0x80 byte is always present. With 3 bytes used it is 53; with
    // 60 used there is no room left for the length, so 60 bytes run into a further block, up to
    // its offset 56.
    unsigned const padding = used < PADDING_BOUNDARY ? PADDING_BOUNDARY - used : BLOCK_SIZE + PADDING_BOUNDARY - used;
    update(PADDING, padding);
    // Brings the total to a multiple of 64, so this call digests the last block and state is
    // complete.
    update(lengthField, LENGTH_FIELD_SIZE);

    std::memcpy(digest, state, sizeof(digest));
    std::memset(buffer, 0, sizeof(buffer));
    count[0] = count[1] = 0;
    // Set only now, because update would have ignored the padding and the length otherwise.
    finalized = true;
    return *this;
}

std::string MD5::hexdigest() const {
    if (!finalized) {
        return std::string();
    }
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int k = 0; k < 16; ++k) {
        // High half of the byte first: 0xd4 becomes "d4".
        text[std::size_t(2 * k)] = DIGITS[digest[k] >> 4];
        text[std::size_t(2 * k + 1)] = DIGITS[digest[k] & 15];
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, MD5 const& md5) {
    return out << md5.hexdigest();
}

void MD5::transform(unsigned char const* blocks, std::size_t const blockCount) {
    std::uint32_t a0 = state[0];
    std::uint32_t b0 = state[1];
    std::uint32_t c0 = state[2];
    std::uint32_t d0 = state[3];
    for (std::size_t block = 0; block < blockCount; ++block, blocks += BLOCK_SIZE) {
        std::uint32_t x[16];
        // Copying into x lets blocks point at any address, aligned or not.
        std::memcpy(x, blocks, BLOCK_SIZE);
        std::uint32_t a = a0;
        std::uint32_t b = b0;
        std::uint32_t c = c0;
        std::uint32_t d = d0;

        roundF(a, b, c, d, x);
        roundG(a, b, c, d, x);
        roundH(a, b, c, d, x);
        roundI(a, b, c, d, x);

        // Adds the state from before the block to the result of the rounds; the sums are the
        // starting state of the next block.
        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    state[0] = a0;
    state[1] = b0;
    state[2] = c0;
    state[3] = d0;
}

namespace Tessra {

String getMd5Ascii(unsigned char const* const data, int const size) {
    MD5 md5;
    // A zero or negative size skips update, giving the digest of the empty message without reading
    // data.
    if (size > 0) {
        md5.update(data, unsigned(size));
    }
    md5.finalize();
    return String(md5.hexdigest().c_str());
}

} // namespace Tessra
