// A slave core's link to the slave server on its machine, reading what the server sends: the
// answer to its handshake (the dump folder and the frame's texts), then the status messages it polls
// for until the frame ends or the server's bytes are spent.
#include "renderer/distributed/DistributedRender.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/FakeLink.h"

namespace Tessra::Fuzzing::DrSlaveCore {

bool read(Input const input) {
    FakeLinks const links(input);
    DistributedRender render(nullptr);
    if (!render.tryOpenSlaveSocket()) {
        return false;
    }
    DistributedRender::slaveDumpFolder();
    DistributedRender::slaveExtraData();
    // Each poll takes one message or ends the link.
    int status = render.getConnectionStatus();
    while (status == IDistributedRender::LINKED) {
        status = render.getConnectionStatus();
    }
    render.terminateLoopback();
    return status == IDistributedRender::FRAME_ENDED;
}

} // namespace Tessra::Fuzzing::DrSlaveCore
