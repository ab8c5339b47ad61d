#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "base/io/FilePath.h"
#include "base/io/HeldName.h"
#include "base/thread/Lock.h"
#include "base/thread/StandbyThread.h"
#include "renderer/distributed/IDistributedRender.h"
#include "renderer/structs/Bucket.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace Tessra {

class Core;
class FrameBuffer;
class FrameLayout;
class Stats;

// The distributed-rendering object of a core, made and deleted with it.
//
// The master keeps one handler per slave of the current frame, each on its own thread, and merges
// the slaves' results into its frame buffer one at a time; the core ends the slaves' frame with
// terminateSlaves at the end of every frame. A slave core links to the slave server on its own
// machine (one link per process, used under loopbackSocketMutex), learns there the folder for its
// results and the end of the frame, and drops its frame buffer there band by band.
class DistributedRender : public IDistributedRender, public Noncopyable {
public:
    // `stats` receive the counters of the merged results; may be null (then nothing is counted
    // and dumps are read whatever the render phase).
    explicit DistributedRender(Core* core, Stats* stats = nullptr);
    // Ends what is left of the master's frame, then joins the search thread.
    ~DistributedRender() override;

    // Broadcasts the request on the discovery network (without one named, on the networks of this
    // machine's interfaces that are up and can broadcast, and on the loopback network) and lists,
    // sorted by address, the slaves in those networks that answer until 2 s pass without a valid
    // answer, each with its host name where the resolver gives it within a bounded time (else the
    // address). Calls are serialised.
    void searchLan(Stack<SlaveInfo>& found, String const& request) override;
    // Takes the frame's settings and starts the master's frame: a handler per slave address and,
    // when asked, the discovery loop. Slaves or a search without a frame buffer of the core's
    // class throw an Exception and start nothing.
    void connectToSlaves(BroadcastSettings const& settings) override;
    // Drops the band of the dump counter (every band with `all`) as "dump"N".exr" into the
    // server's folder: the band is encoded with the light paths of its splats and its weights and
    // splats cleared as one step (FrameBuffer::dumpAndClear), written to an exclusively created
    // temporary file of mode 0600 and renamed over the final name; the statistics counted since
    // the previous dump go with the first band. Nothing without a usable link, before the frame's
    // render has begun (beginSlaveRender), in the phases before rendering (1 to 6) or for a region
    // without area; a band is taken only from the frame whose render began, and a frame set up
    // anew since then sends nothing. Throws an Exception when a dump cannot be encoded or written.
    void sendResults(IFrameBuffer* frameBuffer, IStats* stats, bool all) override;
    // Called by the core when the frame's engine starts, its lighting and GI precomputed. For a
    // slave's core (one that has opened a local link) the frame's render region of `frameBuffer`
    // is cleared, so that no sample that a precomputation previsualised there goes out with the
    // results, and sendResults dumps from now on, bands of this frame's layout only, until the next
    // prepareFrame; for any other core nothing happens.
    void beginSlaveRender(FrameBuffer& frameBuffer);
    // NO_LINK without a usable link; FRAME_ENDED once "EndRender" was read; otherwise reads one
    // message (up to 1 s) and answers LINKED unless it is "EndRender".
    int getConnectionStatus() override;
    // Closes the local link; nothing without one.
    void terminateLoopback() override;
    // Connects to port 19667 of the slave server's address, closing an older link first, and
    // keeps the link when the server answers "ok" with a dump folder that is an existing
    // directory of this user (no symbolic link). A new link clears the end of the frame and makes
    // this core a slave's (see beginSlaveRender). Throws Exception when the library has not been
    // started (no connections can be made).
    bool tryOpenSlaveSocket() override;
    // Sends the text for the master while the status is LINKED; true when it went out whole.
    bool sendMessage(String const& text) override;
    int numConnections() const override { return mConnectionCount.load(std::memory_order_acquire); }
    void connectionInfo(int index, bool& active, long long& ticksSinceUpdate, String& address) const override;

    // Ends the master's frame on the calling thread: the handlers send "EndRender"; links still
    // connecting, in their handshake or upload end at once (they can add nothing more); with
    // `waitForFinalDumps` the slaves' last results are collected (each link ends 4 s after its
    // last update, a result or a message, at the latest 120 s after "EndRender"; a result still
    // arriving takes at most 60 s, and a slave stalled in one is named in a warning) until the
    // cancel window's "Cancel";
    // without (a cancelled frame), nothing is waited out: connects, handshakes, uploads and the
    // reads in progress are interrupted, and the call returns within the 5-second "EndRender"
    // write. A cancelled collection interrupts only links still being set up. Then every thread is
    // joined and every handler deleted. A frame with slaves none of which contributed is logged
    // as a warning. Does nothing observable for a frame without slaves.
    void terminateSlaves(bool waitForFinalDumps);

    // The network that discovery searches, as CIDR ("192.168.1.0/24", "127.0.0.0/8"); empty, the
    // default, for the networks of this machine's interfaces. Throws an Exception for a text that
    // is no IPv4 network.
    void setDiscoveryNetwork(String const& cidr);

    // The wall time in CLOCKS_PER_SEC units, the clock of connectionInfo's ticks.
    static long long wallTicks() noexcept;

    // The counters of the handler at `index`: merged dumps and passes merged while rendering;
    // false for an index outside the list.
    bool connectionCounters(int index, int& dumpsMerged, int& passesDuringRender) const;

    // One line of a slave link for the frame-buffer window's DR page: "OK [10.0.0.12] last 3s
    // updates: 17 passes 40", "FAILED [10.0.0.7] last --- updates: 0 passes 0" before its first
    // merged result (a negative age); a link's failure follows after " - ".
    static String connectionLine(bool active, String const& address, long long secondsSinceUpdate, int dumpsMerged,
                                 int passesDuringRender, String const& failure = String());
    // The line of every handler in list order, read under the handler list's lock; nothing while
    // this object is not acting as master.
    Optional<Array<String>> connectionStrings() const;

    // Whether this process has a slave's local link to its slave server.
    static bool hasLocalLink() noexcept;
    // The loopback address of the slave server that tryOpenSlaveSocket connects to; 127.0.0.1
    // unless set. Throws an Exception for a text that is no IPv4 address of 127.0.0.0/8.
    static void setSlaveServerAddress(String const& address);
    // The dump folder and frame texts of the last accepted handshake.
    static FilePath slaveDumpFolder();
    static SceneExtraData slaveExtraData();

    // The band of the render region that the dump numbered `counter` holds: L = maxDumpPixels /
    // width + 1 rows, the bands walked in order from the top; an end of 0 stands for the image
    // size. Empty (a zero bucket) for a region without area.
    static Bucket dumpBand(Bucket region, Pixel imageSize, int maxDumpPixels, int counter) noexcept;
    // The number of bands C of the region (0 without area).
    static int dumpCycleLength(Bucket region, Pixel imageSize, int maxDumpPixels) noexcept;

    // Set by the core before every frame: "system.drMaxDumpPixels", the frame's render region and
    // its pass limit ("progressive.passLimit", 0 for none), which bounds the passes merged from
    // the slaves. A slave's frame sends no results until its render begins (beginSlaveRender).
    void prepareFrame(int maxDumpPixels, Bucket const& renderRegion, int passLimit = 0) noexcept;
    int maxDumpPixels() const noexcept;
    Bucket renderRegion() const noexcept;

    // True from the end of connectToSlaves to the start of terminateSlaves.
    bool isMasterActive() const noexcept { return mMasterActive.load(std::memory_order_acquire); }
    // The master's frame has ended; handlers send the slaves the end of the frame.
    bool isEndOfFrame() const noexcept { return mEndOfFrame.load(std::memory_order_acquire); }
    // The handlers stop waiting for the slaves' final results.
    bool isCollectingStopped() const noexcept { return mStopCollecting.load(std::memory_order_acquire); }
    // The master's frame buffer of the current frame; null when it is none of the core's.
    FrameBuffer* frameBuffer() const noexcept { return mFrameBuffer; }
    BroadcastSettings const& settings() const noexcept { return mSettings; }
    // The folder of the copies of the slaves' results ("saveFolder"), held from the frame's start:
    // every copy is written through it, whatever its path comes to name; null for none.
    Io::HeldFolder const* saveFolder() const noexcept { return mSaveFolder ? &*mSaveFolder : nullptr; }
    // The number of the slave core's next result file, from 0 to 9999 at construction.
    int dumpCounter() const noexcept { return mDumpCounter; }
    Core* core() const noexcept { return mCore; }
    Stats* stats() const noexcept { return mStats; }

    // The first result-file number of a core made at that time (the low 32 bits of time(nullptr))
    // and processor time (of clock()): one round of the lookup2 mix with the golden-ratio
    // constant, modulo 10000.
    static int initialDumpCounter(std::uint32_t time, std::uint32_t clock) noexcept;

    // Stack of the search thread and of every handler's thread, in bytes.
    static constexpr int THREAD_STACK_SIZE = 1 << 20;

private:
    class Handler;

    // The folder of the copies of the slaves' results, made where it is missing and held; nothing,
    // said in a warning, when it cannot be written.
    std::optional<Io::HeldFolder> holdSaveFolder(String const& path) const;
    // Starts a handler for every slave address of the settings, and the search when asked.
    void connectToSlavesImpl();
    // Interrupts every handler (Handler::interrupt); true while any is still active.
    bool interruptHandlers(bool reads);
    // What one slave brought to the ending frame, over all its links.
    struct SlaveSummary {
        String address;
        int dumpsMerged = 0;
        int passesDuringRender = 0;
    };
    // Joins and deletes every handler of the frame; what each slave brought, in the order of its
    // first handler. The caller holds mHandlersMutex.
    Stack<SlaveSummary> endHandlers();
    // Logs the slave's address and counters of the ending frame (a debug message) to the frame's logger.
    void logFrameSummary(SlaveSummary const& slave) const;
    // A warning of the frame's logger, when there is one.
    void warn(String const& text) const;
    // The warning "DR slave <address>: <cause>", said once per frame: discovery starts a new link
    // to a slave whose link ended each time it answers a search, and a slave that fails each link
    // the same way is named once.
    void warnOfSlave(String const& address, String const& cause);
    // The passes a slave's result may add to the frame: its claim cut to what the frame's pass
    // limit leaves (to MAX_MERGED_PASSES without one); counted as merged. Under mMergeMutex.
    std::uint64_t admitPasses(std::uint64_t claimed);

    // Makes and starts a handler for the address; the caller holds mHandlersMutex.
    void startHandler(String const& address);
    void discoveryLoop();

    int mDumpCounter;
    // "EndRender" was read on the current local link.
    bool mEndRenderReceived = false;
    // This core has opened a local link: it renders as a slave.
    std::atomic<bool> mSlaveCore{false};
    // One merge of a slave's results at a time, with its statistics and files.
    SimpleLock mMergeMutex;
    // Serialises searchLan.
    SimpleLock mSearchMutex;
    // The discovery network named; a zero mask when none was.
    std::uint32_t mNetworkAddress = 0;
    std::uint32_t mNetworkMask = 0;
    bool mHasNetwork = false;
    // The master's handlers of the current frame, in the order they were made.
    Stack<AutoPtr<Handler>> mHandlers;
    std::atomic<int> mConnectionCount{0};
    mutable SimpleLock mHandlersMutex;
    BroadcastSettings mSettings;
    // The settings' saveFolder, walked once and held (saveFolder()); set before the handlers start.
    std::optional<Io::HeldFolder> mSaveFolder;
    StandbyThread mDiscoveryThread;
    std::atomic<bool> mMasterActive{false};
    // Written by the render thread at a frame's start, read by the slave's thread that sends the
    // results (sendResults), which may run beside it; guarded by mFrameLimitsMutex.
    Bucket mRenderRegion;
    int mMaxDumpPixels = 0;
    // The layout of the slave's frame whose render has begun (its frame buffer holds rendered
    // samples only); null from a frame's start until its render begins.
    SharedPtr<FrameLayout const> mRenderingLayout;
    mutable SimpleLock mFrameLimitsMutex;
    int mPassLimit = 0;
    // The passes merged from the slaves this frame; guarded by mMergeMutex.
    std::uint64_t mMergedPasses = 0;
    // The slave warnings said this frame ("<address>: <cause>"); guarded by mWarningsMutex.
    Stack<String> mSlaveWarnings;
    SimpleLock mWarningsMutex;
    std::atomic<bool> mEndOfFrame{false};
    std::atomic<bool> mStopCollecting{false};
    FrameBuffer* mFrameBuffer = nullptr;
    Core* mCore;
    Stats* mStats;
};

} // namespace Tessra
