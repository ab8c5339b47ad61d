#include "base/xml/XmlEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra {
namespace {

TEST(XmlEncodingTest, MarkThenDeclarationThenTheBytesDecide) {
    using Io::TextEncoding;
    struct Case {
        std::string bytes;
        TextEncoding expected;
    };
    Case const cases[] = {
        {"\xEF\xBB\xBF<scene/>", TextEncoding::Detect},
        {"\xFF\xFE<", TextEncoding::Detect},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><scene name='caf\xC3\xA9'/>", TextEncoding::Utf8},
        {"<?xml version='1.0' encoding='utf8'?><scene/>", TextEncoding::Utf8},
        // A declared single-byte encoding is honoured even where the bytes would pass as UTF-8.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><scene name='\xC3\xA9'/>", TextEncoding::Ascii},
        // Without mark or declaration: UTF-8, the system's encoding...
        {"<scene name='caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80'/>", TextEncoding::Utf8},
        {"<?xml version=\"1.0\"?><scene name='caf\xC3\xA9'/>", TextEncoding::Utf8},
        {"", TextEncoding::Utf8},
        // ...unless the bytes are no UTF-8: then one byte per character, as such files were written.
        {"<scene name='caf\xE9'/>", TextEncoding::Ascii},
        {"<scene name='\xC0\xAF'/>", TextEncoding::Ascii},     // overlong form
        {"<scene name='\xED\xA0\x80'/>", TextEncoding::Ascii}, // surrogate
        {"<scene name='\xF4\x90\x80\x80'/>", TextEncoding::Ascii}, // past U+10FFFF
        {"<scene name='\xE2\x82'/>", TextEncoding::Ascii},      // cut short
    };
    for (Case const& c : cases) {
        EXPECT_EQ(xmlFileEncoding(reinterpret_cast<std::uint8_t const*>(c.bytes.data()), c.bytes.size()), c.expected)
            << c.bytes;
    }
}

} // namespace
} // namespace Tessra
