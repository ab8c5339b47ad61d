#pragma once

#include "base/string/String.h"

#include <atomic>
#include <thread>

namespace Tessra {

class ICore;
class IFrameBuffer;
class StandaloneSettings;

// A render as a distributed-rendering slave ("-drSlave"): the core links to the slave server on
// this machine before its frame buffer is made, renders without its own limits and denoising
// under a fresh seed, drops a band of its frame buffer every DUMP_INTERVAL_SECONDS, and ends when
// the server tells the end of the master's frame (every band dumped, exit 0) or the link dies
// (exit 1).
namespace SlaveRun {

constexpr int DUMP_INTERVAL_SECONDS = 2;

// Links the core to the slave server at the loopback address; throws an Exception when no link
// comes up.
void openLink(ICore& core, String const& serverAddress);
// The slave's settings over the scene's and the master's: path-valued settings at their
// defaults, pass, time and noise limits and denoising off, a fresh non-zero seed from the
// system's secure random source.
void applySlaveSettings(StandaloneSettings& settings);
// Sends a failure before rendering to the master (through the server); nothing without a link.
void reportFailure(ICore& core, String const& text);

// Polls the link and dumps bands while the core renders; stops the render at the end of the
// master's frame and cancels it when the link dies.
class Dumper {
public:
    Dumper(ICore& core, IFrameBuffer& frameBuffer);
    // Joins the polling thread.
    ~Dumper();
    Dumper(Dumper const&) = delete;
    Dumper& operator=(Dumper const&) = delete;

    // After the render: at the end of the master's frame every band is dumped and the link closed.
    // Throws an Exception when the link died instead.
    void finish();

private:
    void poll();

    ICore& mCore;
    IFrameBuffer& mFrameBuffer;
    std::atomic<bool> mDone{false};
    std::atomic<int> mStatus;
    std::thread mThread;
};

} // namespace SlaveRun
} // namespace Tessra
