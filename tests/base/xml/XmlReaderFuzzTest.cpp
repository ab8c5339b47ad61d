/*
 * Runs damaged variants of one valid document through the XML reader, once damaged as single bytes
 * and once as 32-bit units, and then replays a stored corpus. The lambdas hold no expectations and
 * ignore what the reader returns, so a wrong tree would go unnoticed here.
 */
#include "tests/fuzz/Harnesses.h"
#include "tests/support/FuzzHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::FuzzInput;

// Holds one of each kind of markup, such as a DOCTYPE, CDATA, a processing instruction and both
// quote styles, so that damage can strike each of them.
std::wstring const VALID_DOCUMENT =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    L"<!DOCTYPE scene [<!ENTITY e 'x'>]>\n"
    L"<!-- a scene -->\n"
    L"<scene version='2' Name=\"caf\u00e9 \u4e00\">\n"
    L"\t<camera type=\"pinhole\"><fov>45.5</fov><position>0 1 -2.5e1</position></camera>\n"
    L"\t<material name='a&amp;b'><color>0.5 0.5 0.5</color><![CDATA[<raw>]]>tail</material>\n"
    L"\t<?pi data?>\n"
    L"\t<list><item id='1'/><ITEM id=\"2\">&#65;&#x42;&lt;&gt;&quot;&apos;</ITEM><item/></list>\n"
    L"\t<empty></empty>\n"
    L"</scene>\n";

// One code unit per byte.
TEST(XmlReaderFuzzTest, DamagedTextAsBytes) {
    std::vector<std::uint8_t> bytes;
    for (wchar_t const unit : VALID_DOCUMENT) {
        // U+00E9 fits and stays E9, while U+4E00 becomes '?'.
        bytes.push_back(unit < 256 ? std::uint8_t(unit) : std::uint8_t('?'));
    }
    Testing::fuzzReader(bytes, [](FuzzInput const input) {
        std::wstring const text(input.begin(), input.end());
        Fuzzing::Xml::readDocument(String(text.c_str()));
    });
}

// Damage inside 32-bit code units gives units far beyond Unicode and units whose low 8 bits look
// like markup.
TEST(XmlReaderFuzzTest, DamagedTextAsCodeUnits) {
    std::vector<std::uint8_t> bytes;
    for (wchar_t const unit : VALID_DOCUMENT) {
        std::uint32_t const value = std::uint32_t(unit);
        // Lowest byte first, so U+4E00 becomes 00 4E 00 00; the lambda below must reassemble in
        // the same order.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(std::uint8_t(value >> shift));
        }
    }
    Testing::fuzzReader(bytes, [](FuzzInput const input) {
        std::wstring text;
        // One to three bytes left over at the end are dropped: 10 bytes give 2 units.
        for (std::size_t i = 0; i + 4 <= input.size(); i += 4) {
            text.push_back(wchar_t(std::uint32_t(input[i]) | std::uint32_t(input[i + 1]) << 8 |
                                   std::uint32_t(input[i + 2]) << 16 | std::uint32_t(input[i + 3]) << 24));
        }
        Fuzzing::Xml::readDocument(String(text.c_str()));
    });
}

TEST(XmlReaderFuzzTest, CorpusReadsCleanly) {
    Testing::replayCorpus("Xml", Fuzzing::Xml::read);
}

} // namespace
} // namespace Tessra
