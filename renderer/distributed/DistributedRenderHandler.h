#pragma once

#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "base/thread/Lock.h"
#include "base/thread/StandbyThread.h"
#include "renderer/api/FbExrStats.h"
#include "renderer/distributed/DistributedRender.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Tessra {

class TcpConnection;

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
    // Ends the link's waits instead of letting them run out; any thread, after the owner has
    // stopped the collection. A connect, handshake or upload in progress always ends the link (its
    // socket is shut down); called again, it reaches a connect whose socket did not exist yet.
    // With `reads` (a cancelled frame) a streaming or final link ends too: a streaming link is
    // sent "EndRender" first, then the read in progress (an update or a dump) is cut off by
    // shutting down the socket's receiving side; a final link has sent "EndRender" itself.
    void interrupt(bool reads);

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

    // Why the link ended before the end of the frame or could not start; empty while it works.
    String failure() const;

private:
    // What one update read brought.
    enum class Update {
        // Nothing arrived in time, or a text that is dropped; the link goes on.
        NONE,
        // A message for the host.
        MESSAGE,
        // A dump, merged or not.
        RESULT,
        // The stream is out of step, stalled or closed: the link ends.
        BROKEN,
    };

    // Where the link is, for interrupt(); guarded by mSocketMutex.
    enum class Stage {
        CONNECTING,
        // Handshake and upload.
        SETUP,
        STREAMING,
        // "EndRender" and the last dumps.
        FINAL,
        // interrupt() has ended the link's waits; the handler only closes it.
        INTERRUPTED,
    };

    void loop();
    // Sends the handshake and reads the slave's answer; false (with the cause kept) unless the
    // slave takes the frame.
    bool handshake(TcpConnection& connection);
    // Connects to the slave within the connect time-out (a watch shuts a longer connect down),
    // while interrupt() can reach it, and keeps a duplicate of its descriptor; false when no
    // connection was made or the link has been interrupted.
    bool connect(TcpConnection& connection);
    // Shuts down the socket of a connect in progress, once the connection has made it; the caller
    // holds mSocketMutex.
    void shutDownConnect();
    // Forgets the connection and closes the duplicate descriptor.
    void detach();
    // Moves the link on to `stage`; false when it has been interrupted.
    bool enter(Stage stage);
    // Streams updates until the frame ends, then sends "EndRender" and collects the last dumps.
    void stream(TcpConnection& connection);
    Update waitForUpdate(TcpConnection& connection);
    // Reads the dump that the slave announced and merges it; false when it did not come whole.
    bool receiveDump(TcpConnection& connection);
    // Hands a slave's message to the host as printable text, up to the frame's share of messages.
    void passMessage(String const& message);
    // Merges one received dump and keeps its copies; the caller holds the owner's merge lock.
    void mergeDump(Stack<unsigned char> const& bytes);
    // Logs a refused dump with the slave's address and the check that refused it, and keeps its
    // bytes for support.
    void reportFailedMerge(Stack<unsigned char> const& bytes, String const& reason);
    void saveCopy(Stack<unsigned char> const& bytes);
    // Keeps the cause of the link's end (the first one) and logs it as a warning naming the slave,
    // once per frame for the slave and cause.
    void fail(String const& cause);
    // The counters of a merged result checked against what it added and the frame: passes within
    // the mean weight of its merged pixels or, for splats, its merged light paths over the image's
    // pixel count, and within what the frame still takes; samples within the former over the
    // image, rays within those samples.
    FbExrStats admitted(FbExrStats stats);

    SimpleLock mSocketMutex;
    // A duplicate of the link's descriptor from the end of the connect to the end of the link:
    // it keeps the socket open, so that interrupt() never reaches a descriptor number that the
    // connection has closed and the system has handed to someone else.
    int mLinkDescriptor = -1;
    // The connection from the start of the connect to the end of the link.
    TcpConnection* mConnection = nullptr;
    Stage mStage = Stage::CONNECTING;
    // An interrupted connect whose socket has not been shut down yet.
    bool mConnectToShutDown = false;
    // The end of the connect, for the watch that ends it at its time-out.
    std::mutex mConnectMutex;
    std::condition_variable mConnectEnded;
    bool mConnectDone = false;
    mutable SimpleLock mFailureMutex;
    String mFailure;
    // A copy could not be kept: said once per link.
    bool mCopyFailed = false;
    // The slave's messages handed to the host this frame.
    int mMessagesPassed = 0;
};

} // namespace Tessra
