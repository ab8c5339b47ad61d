#pragma once

#include "base/common/Stack.h"
#include "base/string/String.h"
#include "renderer/distributed/IDistributedRender.h"


namespace Tessra {

class FramedLink;
class XmlReaderNode;
class XmlWriterNode;

// The wire formats of distributed rendering: names, ports, time-outs and the XML messages that the
// master, the slave core and the slave server exchange. Messages are XML texts sent as their 8-bit
// mirror (code units of 256 and more become "_") followed by one zero byte; blobs are framed by
// FramedLink. Receivers match element names in any letter case and compare values exactly.
namespace Dr {

extern String const ROOTNAME_REMOTE;
extern String const ROOTNAME_LOCAL;
extern String const ROOTNAME_DISCOVERY;
extern String const ROOTNAME_COMMAND;
extern String const ROOTNAME_MSG;
extern String const COMMAND_NODE_NAME;
extern String const COMMAND_END_RENDER;
extern String const COMMAND_DUMP_EXR;

// UDP: the slave servers listen for discovery requests.
constexpr int DISCOVERY_PORT = 19666;
// TCP: a slave core's link to the server on its own machine.
constexpr int LOCAL_PORT = 19667;
// TCP: the master's link to a slave server.
constexpr int SLAVE_PORT = 19668;

// Time-outs of the master link, in seconds.
constexpr int CONNECT_TIMEOUT = 15;
constexpr int HANDSHAKE_WRITE_TIMEOUT = 15;
constexpr int HANDSHAKE_READ_TIMEOUT = 120;
constexpr int UPLOAD_TIMEOUT = 30;
constexpr int UPDATE_READ_TIMEOUT = 2;
constexpr int BLOB_READ_TIMEOUT = 60;
constexpr int END_RENDER_WRITE_TIMEOUT = 5;

// The longest discovery datagram text that is read; longer ones are cut and fail to parse.
constexpr int MAX_DATAGRAM_TEXT = 255;

// A slave's texts in the master's log: each message cut to this many characters, and this many
// messages per slave and frame; the rest are dropped with one notice.
constexpr int MAX_SLAVE_MESSAGE_CHARS = 1000;
constexpr int MAX_SLAVE_MESSAGES_PER_FRAME = 100;

// The 8-bit mirror of a text: one byte per code unit, "_" for units of 256 and more; no zero byte.
Stack<char> mirrorBytes(String const& text);
// A received byte run as a text, one code unit per byte, up to the first zero byte.
String textFromBytes(char const* bytes, int count);

// `<root><element>value</element></root>`, written without indentation.
String createSimpleXml(String const& root, String const& element, String const& value);
// True, with the child's text in `value`, when the text parses (under the XML nesting guard), has
// exactly one top-level element named `root` and that element has a child named `element`.
// Otherwise false, `value` untouched.
bool xmlExtractElementValue(String const& text, String const& root, String const& element, String& value);
// Adds "FrameName", "HostVersion", "CameraName", then "CoreVersion".
void saveExtraData(IDistributedRender::SceneExtraData const& data, XmlWriterNode& node);
void saveCoreLibVersion(XmlWriterNode& node);
// Empties the record; false when the document is empty or has not exactly one top-level element,
// else reads the three optional texts from that element's children.
bool loadExtraData(XmlReaderNode const& document, IDistributedRender::SceneExtraData& data);

// The master's handshake message M1.
String handshakeMessage(IDistributedRender::SceneExtraData const& data);

// What the master makes of a text a slave sent.
enum class SlaveText {
    DUMP_EXR,
    // A message for the host; the text is in the out argument.
    MESSAGE,
    // Anything else, "EndRender" included: dropped.
    OTHER,
};
SlaveText classifySlaveText(String const& text, String& message);
// A slave's text as part of one line of the master's log: control characters (C0, DEL, C1) and
// the Unicode line and paragraph separators written as backslash escapes (a line break as a
// backslash and "n"), so that the text can neither start lines of its own nor drive a terminal;
// cut to MAX_SLAVE_MESSAGE_CHARS with "..." behind.
String printableSlaveText(String const& text);

// Writes a message frame (the text's 8-bit mirror and a zero byte) in one write; true when every
// byte went out within the time-out.
bool writeMessage(FramedLink& link, String const& text, int timeoutSeconds);

} // namespace Dr
} // namespace Tessra
