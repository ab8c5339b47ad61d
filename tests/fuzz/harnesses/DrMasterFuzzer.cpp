// A master's link to one slave server for one frame, reading what the slave sends: the answer to
// its handshake, then texts (messages for the host, announcements of dumps) and the dumps' blobs,
// which merge into the master's frame buffer. The frame ends once the slave's bytes are spent.
#include "renderer/distributed/DistributedRender.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/FakeLink.h"
#include "tests/fuzz/harnesses/MasterFrameBuffer.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace Tessra::Fuzzing::DrMaster {

namespace {

// How often the harness looks whether the link has ended.
constexpr auto LINK_POLL = std::chrono::microseconds(100);

} // namespace

bool read(Input const input) {
    static MasterFrameBuffer master;
    master.restart();
    FakeLinks const links(input);
    std::atomic<int> messages{0};
    DistributedRender render(nullptr);
    IDistributedRender::BroadcastSettings frame;
    frame.addresses = {String("127.0.0.1")};
    frame.frameBuffer = &master.frameBuffer;
    frame.sceneFile = String("scene.pack");
    frame.messageCallback = makeWrapperFunctionPtr([&messages](String const&, String const&) { ++messages; });
    render.prepareFrame(0, Bucket(Pixel::ZERO, master.frameBuffer.getImageSize()));
    render.connectToSlaves(frame);
    // The link reads until the slave's bytes run out, then ends; the frame ends after it.
    for (bool active = true; active;) {
        long long ticks = 0;
        String address;
        render.connectionInfo(0, active, ticks, address);
        std::this_thread::sleep_for(LINK_POLL);
    }
    int dumps = 0;
    int passes = 0;
    render.connectionCounters(0, dumps, passes);
    render.terminateSlaves(true);
    return dumps > 0 || messages > 0;
}

} // namespace Tessra::Fuzzing::DrMaster
