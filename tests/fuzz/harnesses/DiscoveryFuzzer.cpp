// A discovery datagram, read as a master reads a slave server's reply to its search (at most
// MAX_DATAGRAM_TEXT bytes, a text up to its first zero byte) and as a slave server reads a master's
// request (the bytes of one receive into its buffer).
#include "renderer/distributed/DrProtocol.h"
#include "standalone/tools/drServer/ServerIo.h"
#include "tests/fuzz/Harnesses.h"

#include <algorithm>
#include <string>

namespace Tessra::Fuzzing::Discovery {

namespace {

// The server's receive buffer keeps one byte for a closing zero.
constexpr std::size_t SERVER_DATAGRAM_BYTES = 255;

} // namespace

bool read(Input const input) {
    std::string const datagram(input.begin(), input.end());
    std::string const reply = datagram.substr(0, std::size_t(Dr::MAX_DATAGRAM_TEXT));
    String value;
    bool const replied = Dr::xmlExtractElementValue(Dr::textFromBytes(reply.data(), int(reply.size())),
                                                    Dr::ROOTNAME_DISCOVERY, String("Reply"), value) &&
                         value == String("ok");
    std::string request;
    bool const requested = Tessra::DrServer::valueOf(datagram.substr(0, SERVER_DATAGRAM_BYTES), Dr::ROOTNAME_DISCOVERY,
                                                     "Request", request);
    return replied || requested;
}

} // namespace Tessra::Fuzzing::Discovery
