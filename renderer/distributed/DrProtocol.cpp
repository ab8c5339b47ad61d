/*
 * Builds and reads the XML texts of distributed rendering and turns them into bytes and back.
 * Outgoing texts are assembled with an XML writer node, and writeMessage then narrows them to
 * bytes and appends the terminator. Incoming texts all pass through one parse helper that turns a
 * parse failure into an invalid node, so malformed input comes back as a false result or as
 * SlaveText::OTHER, not as an exception. No function keeps state between calls; the shared data
 * are the constant names below.
 */
#include "renderer/distributed/DrProtocol.h"

#include "base/common/Exception.h"
#include "base/net/FramedLink.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/ICore.h"

#include <cstdio>
#include <string>

namespace Tessra {
namespace Dr {

String const ROOTNAME_REMOTE("TessraDrRemote");
String const ROOTNAME_LOCAL("TessraDrLocal");
String const ROOTNAME_DISCOVERY("TessraDrDiscovery");
String const ROOTNAME_COMMAND("TessraDrCommand");
String const ROOTNAME_MSG("TessraDrMessage");
String const COMMAND_NODE_NAME("Command");
String const COMMAND_END_RENDER("EndRender");
String const COMMAND_DUMP_EXR("DumpExr");

namespace {

// Replaces code units that do not fit one byte.
constexpr char UNREPRESENTABLE = '_';
constexpr wchar_t BYTE_LIMIT = 256;

// The parsed text, or an empty node when it is not well-formed (or nests too deep).
XmlReaderNode parse(String const& text) {
    // Texts come from another process, so a parse error is an expected outcome; callers test
    // isValid() instead of catching.
    try {
        return XmlReaderNode(text);
    } catch (Exception const&) {
        return XmlReaderNode();
    }
}

// The escape of a code unit that must not reach a line of the log as it is: a backslash and "n",
// "r" or "t"; a backslash, "x" and two hex digits for the other controls of C0 and C1 and DEL; a
// backslash, "u" and four hex digits for the Unicode line and paragraph separators. Empty for
// every other unit.
std::string escapeOf(wchar_t const unit) {
    constexpr wchar_t FIRST_PRINTABLE = 0x20;
    constexpr wchar_t DEL_UNIT = 0x7F;
    constexpr wchar_t LAST_C1 = 0x9F;
    constexpr wchar_t LINE_SEPARATOR = 0x2028;
    constexpr wchar_t PARAGRAPH_SEPARATOR = 0x2029;
    // The longest escape and its zero byte.
    constexpr std::size_t ESCAPE_BYTES = 7;
    if (unit == L'\n' || unit == L'\r' || unit == L'\t') {
        return unit == L'\n' ? "\\n" : unit == L'\r' ? "\\r" : "\\t";
    }
    // Zero-filled, so a unit that matches neither branch below returns the empty string that means
    // "no escape needed".
    char escaped[ESCAPE_BYTES] = {};
    // The test against 0 matters where wchar_t is signed: a negative unit is not taken for a
    // control. Unit 0x1B gives "\x1B" and 0x85 gives "\x85", while 0x20 and 0xA0 fall outside both
    // ranges.
    if ((unit >= 0 && unit < FIRST_PRINTABLE) || (unit >= DEL_UNIT && unit <= LAST_C1)) {
        std::snprintf(escaped, sizeof(escaped), "\\x%02X", unsigned(unit));
    } else if (unit == LINE_SEPARATOR || unit == PARAGRAPH_SEPARATOR) {
        std::snprintf(escaped, sizeof(escaped), "\\u%04X", unsigned(unit));
    }
    return escaped;
}

} // namespace

Stack<char> mirrorBytes(String const& text) {
    Stack<char> bytes;
    bytes.setSize(text.length());
    for (int i = 0; i < text.length(); ++i) {
        wchar_t const unit = text[i];
        // Unit 0xE9 becomes the byte E9, while 0x20AC becomes "_". One byte per unit keeps the
        // size equal to the text's length.
        bytes[i] = unit >= 0 && unit < BYTE_LIMIT ? char(unit) : UNREPRESENTABLE;
    }
    return bytes;
}

String textFromBytes(char const* const bytes, int const count) {
    String text;
    for (int i = 0; i < count && bytes[i] != 0; ++i) {
        // Going through unsigned char keeps bytes from 0x80 up in 128 to 255; a signed char would
        // widen to a negative value.
        text += wchar_t(static_cast<unsigned char>(bytes[i]));
    }
    return text;
}

String createSimpleXml(String const& root, String const& element, String const& value) {
    XmlWriterNode node(root, String());
    node.addChild(element, value);
    return node.toString(false);
}

bool xmlExtractElementValue(String const& text, String const& root, String const& element, String& value) {
    XmlReaderNode const document = parse(text);
    if (!document.isValid() || document.getNumChildren() != 1) {
        return false;
    }
    // Not null, as exactly one child was counted above.
    XmlReaderNode const* const top = document.getFirstChild();
    if (top->getName().getLowerCase() != root.getLowerCase()) {
        return false;
    }
    XmlReaderNode const* const child = top->getChild(element);
    if (!child) {
        return false;
    }
    value = child->getValue();
    return true;
}

void saveCoreLibVersion(XmlWriterNode& node) {
    node.addChild("CoreVersion", ICore::getLibVersion());
}

void saveExtraData(IDistributedRender::SceneExtraData const& data, XmlWriterNode& node) {
    node.addChild("FrameName", data.frameName);
    node.addChild("HostVersion", data.hostVersion);
    node.addChild("CameraName", data.cameraName);
    saveCoreLibVersion(node);
}

bool loadExtraData(XmlReaderNode const& document, IDistributedRender::SceneExtraData& data) {
    // Cleared before the checks, so a failed load leaves no texts of an earlier frame behind.
    data = IDistributedRender::SceneExtraData();
    if (!document.isValid() || document.getNumChildren() != 1) {
        return false;
    }
    XmlReaderNode const* const top = document.getFirstChild();
    // A missing child leaves its text empty and is no error. "CoreVersion" is written by
    // saveExtraData but not read back here.
    auto const read = [top](char const* const name, String& target) {
        if (XmlReaderNode const* const child = top->getChild(name)) {
            target = child->getValue();
        }
    };
    read("FrameName", data.frameName);
    read("HostVersion", data.hostVersion);
    read("CameraName", data.cameraName);
    return true;
}

String handshakeMessage(IDistributedRender::SceneExtraData const& data) {
    XmlWriterNode node(ROOTNAME_REMOTE, String());
    node.addChild("HandshakeInit", "init");
    saveExtraData(data, node);
    return node.toString(false);
}

// `message` is written only when the result is MESSAGE. The command is tried first and its value
// must match exactly.
SlaveText classifySlaveText(String const& text, String& message) {
    String command;
    if (xmlExtractElementValue(text, ROOTNAME_COMMAND, COMMAND_NODE_NAME, command) && command == COMMAND_DUMP_EXR) {
        return SlaveText::DUMP_EXR;
    }
    XmlReaderNode const document = parse(text);
    if (!document.isValid()) {
        return SlaveText::OTHER;
    }
    // Unlike the command check, this accepts several top-level elements and takes the first one
    // with the message name.
    for (XmlReaderNode const* top = document.getFirstChild(); top; top = top->getNextSibling()) {
        if (top->getName().getLowerCase() == ROOTNAME_MSG.getLowerCase()) {
            message = top->getValue();
            return SlaveText::MESSAGE;
        }
    }
    return SlaveText::OTHER;
}

String printableSlaveText(String const& text) {
    String printable;
    for (int i = 0; i < text.length(); ++i) {
        // Counts characters already written, escapes included, and is tested before each unit. A
        // text of exactly 1000 plain characters thus gets no "...", while an escape begun at
        // length 999 is still written whole.
        if (printable.length() >= MAX_SLAVE_MESSAGE_CHARS) {
            printable += String("...");
            break;
        }
        std::string const escaped = escapeOf(text[i]);
        if (escaped.empty()) {
            printable += text[i];
        } else {
            printable += String(escaped.c_str());
        }
    }
    return printable;
}

bool writeMessage(FramedLink& link, String const& text, int const timeoutSeconds) {
    Stack<char> bytes = mirrorBytes(text);
    // The terminator joins the same buffer, so text and end mark leave in one write.
    bytes.push(0);
    return link.writeBytes(bytes.data(), bytes.size(), timeoutSeconds) == FramedLink::OK;
}

} // namespace Dr
} // namespace Tessra
