#include "base/common/Md5.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace Tessra {
namespace {

std::string digestOf(std::string const& message) {
    return getMd5Ascii(reinterpret_cast<unsigned char const*>(message.data()), int(message.size())).asciiStr();
}

// The digest when the message is fed to update in pieces of `piece` bytes.
std::string digestInPieces(std::string const& message, std::size_t const piece) {
    MD5 md5;
    for (std::size_t start = 0; start < message.size(); start += piece) {
        std::size_t const length = std::min(piece, message.size() - start);
        md5.update(message.data() + start, unsigned(length));
    }
    md5.finalize();
    return md5.hexdigest();
}

struct Case {
    std::string message;
    char const* digest;
};

// The test suite of RFC 1321 (appendix A.5), and messages of the lengths around the padding
// boundary (55 bytes still fit the length field into their block, 56 do not; 64 fill one block
// exactly), whose digests come from an independent implementation.
std::vector<Case> const CASES = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
};

TEST(Md5Test, DigestsMatchTheReferenceWhetherFedWholeOrInPieces) {
    for (Case const& c : CASES) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(digestOf(c.message), c.digest);
        EXPECT_EQ(MD5(c.message).hexdigest(), c.digest);
        for (std::size_t const piece : {1, 63, 64, 65}) {
            EXPECT_EQ(digestInPieces(c.message, piece), c.digest) << "pieces of " << piece;
        }
    }
}

TEST(Md5Test, LongMessageOfEveryByteValueMatchesTheReference) {
    std::string message(100000, '\0');
    for (std::size_t k = 0; k < message.size(); ++k) {
        message[k] = char(k % 251);
    }
    EXPECT_EQ(digestOf(message), "28cb595c158e9b74e34ae9e8da710fff");
    EXPECT_EQ(digestInPieces(message, 4097), "28cb595c158e9b74e34ae9e8da710fff");
}

TEST(Md5Test, StreamsOnlyAFinalizedDigest) {
    MD5 md5;
    md5.update("abc", 3);
    std::ostringstream before;
    before << md5;
    EXPECT_EQ(before.str(), "");

    md5.finalize();
    std::ostringstream after;
    after << md5;
    EXPECT_EQ(after.str(), "900150983cd24fb0d6963f7d28e17f72");

    // Bytes after finalize change nothing; init starts a new message.
    md5.update("def", 3);
    md5.finalize();
    EXPECT_EQ(md5.hexdigest(), "900150983cd24fb0d6963f7d28e17f72");
    md5.init();
    md5.finalize();
    EXPECT_EQ(md5.hexdigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
} // namespace Tessra
