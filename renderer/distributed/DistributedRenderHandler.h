#pragma once

#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "base/thread/Lock.h"
#include "base/thread/StandbyThread.h"
#include "renderer/distributed/DistributedRender.h"

#include <atomic>

class wxSocketBase;

namespace Tessra {

class WxSocket;

// The master's link to one slave for one frame, run on a thread of its own: connect, handshake,
// scene upload, then updates (result dumps merged into the frame buffer, messages handed to the
// host) until the frame ends, "EndRender" and the last dumps. Everything the slave sends is
// bounded and validated; the thread catches everything, so a failing link only ends itself.
class DistributedRender::Handler : public Noncopyable {
public:
    // Configures the thread; it starts with run().
    explicit Handler(DistributedRender* owner);

    // Hands loop() to the thread; `active` turns false when it returns.
    void run();
    // Interrupts a connect, handshake or upload in progress (socket shutdown); any thread.
    void interruptSetup();

    // The slave: a dotted IPv4 address or a host name.
    String address;
    // The scene file the slave receives.
    String sceneFile;
    SceneExtraData extraData;
    SharedPtr<MessageCallback> messageCallback;
    DistributedRender* owner;
    StandbyThread thread;
    // True until the link has ended.
    std::atomic<bool> active{true};
    // Wall time in CLOCKS_PER_SEC units (wallTicks()) at the last result that merged, -1 before
    // the first.
    std::atomic<long long> lastUpdateClock{-1};
    // The passes of the results merged while the core was rendering.
    std::atomic<int> passesDuringRender{0};
    std::atomic<int> dumpsMerged{0};

private:
    // What one update read brought.
    enum class Update {
        // Nothing arrived in time; the link goes on.
        NONE,
        // A dump (merged or not) or a message.
        RECEIVED,
        // The stream is out of step or closed: the link ends.
        BROKEN,
    };

    void loop();
    // Streams updates until the frame ends, then sends "EndRender" and collects the last dumps.
    void stream(wxSocketBase& socket, WxSocket& link);
    Update waitForUpdate(wxSocketBase& socket, WxSocket& link);
    // Merges one received dump and keeps its copies; the caller holds the owner's merge lock.
    void mergeDump(Stack<unsigned char> const& bytes);
    void reportFailedMerge(Stack<unsigned char> const& bytes);
    void saveCopy(Stack<unsigned char> const& bytes) const;

    // The descriptor of the link's socket while connected, for interruptSetup; -1 otherwise.
    SimpleLock mSocketMutex;
    int mSocketDescriptor = -1;
    // Set while the link is still being set up (connect, handshake, upload).
    std::atomic<bool> mInSetup{true};
};

} // namespace Tessra
