/*
 * Checks the text layer of the slave link and of discovery on strings and byte arrays, with no
 * socket. A value passes through createSimpleXml, mirrorBytes, textFromBytes and
 * xmlExtractElementValue, the path it takes from sender to receiver. The other tests feed
 * hand-written texts to the receiving functions, including broken ones, and check what the output
 * arguments hold after a failure as well as the result.
 */
#include "renderer/distributed/DrProtocol.h"

#include "base/xml/XmlReaderNode.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

TEST(DrProtocolTest, SimpleMessagesWriteAndReadBack) {
    struct Case {
        String value;
        char const* written;
        // The value a receiver extracts; the written value unless the mirror changed it.
        String read;
    };
    // The three units are 'a', 937 and 233, so one lies above the byte range and one in its upper
    // half. They are appended as numbers to be independent of the source file's encoding.
    String wide("a");
    wide += wchar_t(0x3A9);
    wide += wchar_t(0xE9);
    String latin;
    latin += wchar_t(0xE9);
    Case const cases[] = {
        {String(), "<R><E/></R>", String()},
        {String("a<b&c\"d'e>"), "<R><E>a&lt;b&amp;c&quot;d&apos;e&gt;</E></R>", String("a<b&c\"d'e>")},
        {String("ok"), "<R><E>ok</E></R>", String("ok")},
    };
    // An empty value is written as a self-closing element and must still count as found, so
    // "stale" has to become empty. The second row covers the five characters that XML escapes.
    for (Case const& c : cases) {
        String const text = Dr::createSimpleXml("R", "E", c.value);
        EXPECT_EQ(text, String(c.written));
        Stack<char> const bytes = Dr::mirrorBytes(text);
        String value("stale");
        ASSERT_TRUE(Dr::xmlExtractElementValue(Dr::textFromBytes(bytes.data(), bytes.size()), "R", "E", value));
        EXPECT_EQ(value, c.read);
    }
    // A code unit of 256 or more travels as "_"; one from 128 to 255 as itself.
    Stack<char> const bytes = Dr::mirrorBytes(wide);
    // One byte per code unit: three units give three bytes, where UTF-8 would need 1 + 2 + 2 = 5.
    ASSERT_EQ(bytes.size(), 3);
    EXPECT_EQ(bytes[1], '_');
    // Byte 0xE9 must widen to 233. Where char is signed, a plain conversion would give a negative
    // number and another character.
    EXPECT_EQ(Dr::textFromBytes(bytes.data(), bytes.size()), String("a_") + latin);
    // Bytes 'o', 'k', 0 read as "ok": the zero byte ends the text.
    char const terminated[] = {'o', 'k', 0, 'x'};
    EXPECT_EQ(Dr::textFromBytes(terminated, 4), String("ok"));
}

TEST(DrProtocolTest, ExtractionMatchesNamesInAnyCaseAndValuesExactly) {
    struct Case {
        char const* text;
        bool found;
        char const* value;
    };
    // The third row is found with "OK" unchanged, so a caller that wants "ok" has to compare the
    // value itself. The rows that fail have a wrong element, a wrong root, a second top-level
    // element, an unclosed root and no text at all.
    Case const cases[] = {
        {"<TessraDrDiscovery><Reply>ok</Reply></TessraDrDiscovery>", true, "ok"},
        {"<TESSRADRDISCOVERY><REPLY>ok</REPLY></TESSRADRDISCOVERY>", true, "ok"},
        {"<TessraDrDiscovery><Reply>OK</Reply></TessraDrDiscovery>", true, "OK"},
        {"<TessraDrDiscovery><Other>ok</Other></TessraDrDiscovery>", false, ""},
        {"<TessraDrRemote><Reply>ok</Reply></TessraDrRemote>", false, ""},
        {"<TessraDrDiscovery><Reply>ok</Reply></TessraDrDiscovery><X/>", false, ""},
        {"<TessraDrDiscovery><Reply>ok</Reply>", false, ""},
        {"", false, ""},
    };
    for (Case const& c : cases) {
        String value("untouched");
        EXPECT_EQ(Dr::xmlExtractElementValue(c.text, Dr::ROOTNAME_DISCOVERY, "Reply", value), c.found) << c.text;
        // A failed extraction leaves the caller's value as it was, so the result must be checked
        // before the value is used.
        EXPECT_EQ(value, c.found ? String(c.value) : String("untouched")) << c.text;
    }
    // Deep nesting is refused by the reader's guard, not by the stack.
    std::string deep;
    // Builds 300000 characters of open tags. A reader that recursed without a limit could exhaust
    // the stack and end the whole test program instead of returning false.
    for (int i = 0; i < 100000; ++i) {
        deep += "<a>";
    }
    String value;
    EXPECT_FALSE(Dr::xmlExtractElementValue(deep.c_str(), "a", "a", value));
}

TEST(DrProtocolTest, TheMasterTellsSlaveTextsApart) {
    struct Case {
        char const* text;
        Dr::SlaveText kind;
        char const* message;
    };
    // Element names match in any case but the command value does not, so "dumpexr" is OTHER. A
    // message is recognised even after another top-level element, which xmlExtractElementValue
    // would refuse, but not when its end tag is missing.
    Case const cases[] = {
        {"<TessraDrCommand><Command>DumpExr</Command></TessraDrCommand>", Dr::SlaveText::DUMP_EXR, ""},
        {"<tessradrcommand><command>DumpExr</command></tessradrcommand>", Dr::SlaveText::DUMP_EXR, ""},
        {"<TessraDrCommand><Command>dumpexr</Command></TessraDrCommand>", Dr::SlaveText::OTHER, ""},
        {"<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>", Dr::SlaveText::OTHER, ""},
        {"<TessraDrMessage>out of memory</TessraDrMessage>", Dr::SlaveText::MESSAGE, "out of memory"},
        {"<X/><TessraDrMessage>two</TessraDrMessage>", Dr::SlaveText::MESSAGE, "two"},
        {"<TessraDrMessage>cut", Dr::SlaveText::OTHER, ""},
        {"garbage", Dr::SlaveText::OTHER, ""},
    };
    for (Case const& c : cases) {
        String message;
        EXPECT_EQ(Dr::classifySlaveText(c.text, message), c.kind) << c.text;
        // The message starts empty for each row, so this also checks that kinds other than MESSAGE
        // put nothing into it.
        EXPECT_EQ(message, String(c.message)) << c.text;
    }
}

// A slave's text reaches the master's log as part of one line: no line break, terminal control or
// unbounded length gets through, and printable text (Latin-1 included) stays as it was.
TEST(DrProtocolTest, SlaveTextsBecomeOneBoundedPrintableLine) {
    struct Case {
        char const* what;
        std::wstring text;
        std::wstring printable;
    };
    std::wstring const longest(std::size_t(Dr::MAX_SLAVE_MESSAGE_CHARS), L'x');
    Case const cases[] = {
        {"plain", L"out of memory", L"out of memory"},
        {"a forged log line", L"done\nDR: 100 passes of the render slaves merged",
         L"done\\nDR: 100 passes of the render slaves merged"},
        {"returns and tabs", L"a\r\tb\r\n", L"a\\r\\tb\\r\\n"},
        {"terminal escapes", L"\x1B[2J\x1B]0;title\x07", L"\\x1B[2J\\x1B]0;title\\x07"},
        {"C1 controls and DEL", L"\x9BJ\x85\x7F", L"\\x9BJ\\x85\\x7F"},
        {"Unicode line separators", L"a\x2028z\x2029", L"a\\u2028z\\u2029"},
        {"Latin-1 and wider characters", L"caf\xE9 \x3A9", L"caf\xE9 \x3A9"},
        {"a message of the longest length", longest, longest},
        {"a longer message", longest + L"yyyy", longest + L"..."},
    };
    for (Case const& c : cases) {
        String text;
        // Copied unit by unit so that no narrowing or encoding step comes between the literal and
        // the String.
        for (wchar_t const unit : c.text) {
            text += unit;
        }
        String expected;
        for (wchar_t const unit : c.printable) {
            expected += unit;
        }
        EXPECT_EQ(Dr::printableSlaveText(text), expected) << c.what;
    }
}

TEST(DrProtocolTest, HandshakeAndExtraData) {
    IDistributedRender::SceneExtraData data;
    data.frameName = "f";
    data.hostVersion = "h 1";
    // An empty field is still written, as the camera name shows. The core version is part of the
    // expected text, so this literal must follow it when it changes.
    EXPECT_EQ(Dr::handshakeMessage(data),
              String("<TessraDrRemote><HandshakeInit>init</HandshakeInit><FrameName>f</FrameName><HostVersion>h "
                     "1</HostVersion><CameraName/><CoreVersion>1.0 DailyBuild Dec 13 2026</CoreVersion>"
                     "</TessraDrRemote>"));

    IDistributedRender::SceneExtraData read;
    read.cameraName = "stale";
    XmlReaderNode const answer(String("<TessraDrLocal><HandshakeResponse>ok</HandshakeResponse><FrameName>f</FrameName>"
                                      "<CameraName>c</CameraName></TessraDrLocal>"));
    ASSERT_TRUE(Dr::loadExtraData(answer, read));
    EXPECT_EQ(read.frameName, String("f"));
    EXPECT_EQ(read.cameraName, String("c"));
    // A missing element is no error: loading succeeds and the field is empty.
    EXPECT_TRUE(read.hostVersion.isEmpty());

    read.frameName = "stale";
    // Two top-level elements make the load fail, yet the old frame name is gone. Unlike
    // xmlExtractElementValue, loadExtraData does not keep earlier values on failure.
    EXPECT_FALSE(Dr::loadExtraData(XmlReaderNode(String("<A/><B/>")), read));
    EXPECT_TRUE(read.frameName.isEmpty());
    EXPECT_FALSE(Dr::loadExtraData(XmlReaderNode(), read));
}

TEST(DrProtocolTest, DatagramTextsAreCutAt255Bytes) {
    std::string const head = "<TessraDrDiscovery><Reply>ok</Reply>";
    std::string const tail = "</TessraDrDiscovery>";
    for (int const length : {255, 256}) {
        // The 7 is the length of the P element's two tags. With a head of 36 and a tail of 20
        // characters, the padding is 192 spaces for 255 and 193 for 256.
        std::string const padding(std::size_t(length) - head.size() - tail.size() - 7, ' ');
        std::string text = head + "<P>" + padding + "</P>" + tail;
        ASSERT_EQ(int(text.size()), length);
        // The receiver reads at most 255 bytes into a zero-filled buffer of 256.
        char buffer[Dr::MAX_DATAGRAM_TEXT + 1] = {};
        // std::string::copy writes no terminator; the zero-filled last byte provides it. Of the
        // 256-byte text the final '>' is lost, so the root never closes and the extraction fails,
        // although the Reply element itself arrived whole.
        text.copy(buffer, Dr::MAX_DATAGRAM_TEXT);
        String value;
        EXPECT_EQ(Dr::xmlExtractElementValue(Dr::textFromBytes(buffer, Dr::MAX_DATAGRAM_TEXT), Dr::ROOTNAME_DISCOVERY,
                                             "Reply", value),
                  length == 255)
            << length;
    }
}

} // namespace
} // namespace Tessra
