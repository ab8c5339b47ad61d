#include "renderer/distributed/DistributedRenderHandler.h"

#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/io/DataFolder.h"
#include "base/io/FilePath.h"
#include "base/io/FileReplacement.h"
#include "base/io/FileSystem.h"
#include "base/io/HeldName.h"
#include "base/io/ReplacementSteps.h"
#include "base/net/TcpConnection.h"
#include "base/string/StringUtils.h"
#include "base/string/ToStr.h"
#include "base/system/SystemText.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/distributed/DrProtocol.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/stats/Stats.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <new>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Tessra {

namespace {

using Clock = std::chrono::steady_clock;

// After "EndRender" a slave is given up this long after its last update, a result or a message (a
// slave that reports its progress may send its last result later)...
constexpr auto FINAL_IDLE_LIMIT = std::chrono::seconds(4);
// ...and at the latest this long after "EndRender", so that a slave that keeps talking does not
// hold the end of the frame.
constexpr auto FINAL_PHASE_LIMIT = std::chrono::seconds(120);
// How often a handler looks whether the master renders yet, before it reads a dump.
constexpr auto RENDER_PHASE_POLL = std::chrono::milliseconds(20);
// Bytes per pixel and float channel of an uncompressed dump.
constexpr long long FLOAT_BYTES = 4;
// Float channels besides the elements' four (mean and weight): the alpha and the three splats.
constexpr long long EXTRA_FLOAT_CHANNELS = 4;
// Header and table room on top of the pixels: 1 % and 1 MiB.
constexpr long long DUMP_OVERHEAD_PERCENT = 1;
constexpr long long DUMP_OVERHEAD_BYTES = 1 << 20;

char const* const FAILED_DUMP_FILE = "dr-exr-fail.exr";
// Rays a sample may take: the longest paths with their shadow rays stay far below.
constexpr std::uint64_t MAX_RAYS_PER_SAMPLE = 4096;

std::uint64_t saturatedProduct(std::uint64_t const a, std::uint64_t const b) noexcept {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

// The longest dump the frame buffer can take: an uncompressed whole-image dump of every channel.
// The layout is read through the film's gate: the render thread may set up the next frame.
long long maxDumpBytes(FrameBuffer const* const frameBuffer) {
    if (!frameBuffer) {
        return 0;
    }
    SharedPtr<FrameLayout const> const layout = frameBuffer->film().currentLayout();
    Pixel const size = layout->imageSize();
    long long const floats = 4LL * layout->channelCount() + EXTRA_FLOAT_CHANNELS;
    long long const pixels = FLOAT_BYTES * floats * size.x * size.y;
    return pixels + pixels * DUMP_OVERHEAD_PERCENT / 100 + DUMP_OVERHEAD_BYTES;
}

// The characters of a cut handshake answer that its failure shows.
constexpr int ANSWER_PREVIEW_CHARS = 60;

// Why a handshake answer did not come whole, saying what came of it: nothing, or an answer that
// had no end within the longest string a link takes, stopped coming, or was cut by the slave's
// close.
String unfinishedAnswer(String const& answer, bool const usable) {
    if (answer.isEmpty()) {
        return usable ? String("no answer to the handshake within ") + toStr(Dr::HANDSHAKE_READ_TIMEOUT) + String(" s")
                      : String("the slave closed the connection before it answered the handshake");
    }
    String const preview = String(" (it began \"") + Dr::printableSlaveText(answer.getSubstr(0, ANSWER_PREVIEW_CHARS)) +
                           String(answer.length() > ANSWER_PREVIEW_CHARS ? "...\")" : "\")");
    if (answer.length() >= FramedLink::MAX_STRING_BYTES) {
        return String("the answer to the handshake had no end within ") + toStr(FramedLink::MAX_STRING_BYTES) +
               String(" bytes") + preview;
    }
    String const came = toStr(answer.length()) + String(" bytes");
    return usable ? String("the answer to the handshake stopped after ") + came + String(" and did not end within ") +
                        toStr(Dr::HANDSHAKE_READ_TIMEOUT) + String(" s") + preview
                  : String("the slave closed the connection after ") + came +
                        String(" of its answer to the handshake") + preview;
}

// Writes the bytes as the file at the path; the file takes their place only once they are all on
// the disk, so a failed write keeps the previous file and leaves no partial one.
void writeBytes(FilePath const& path, Stack<unsigned char> const& bytes) {
    Io::FileReplacement file(path);
    file.stream().write(bytes.data(), bytes.size());
    file.commit();
}

// The same for the name `name` of a folder held, shown as `path`: the file is made and renamed
// through the folder's descriptor.
void writeBytesIn(Io::HeldFolder const& folder, String const& name, FilePath const& path,
                  Stack<unsigned char> const& bytes) {
    Io::Detail::HeldReplacement replacement(path, Io::Detail::HeldName(folder, Unix::toSystemText(name).get(), path),
                                            Io::NewFileAccess::BY_UMASK, Io::Detail::HeldReplacement::Run::WRITE);
    Io::FileOutputStream file(replacement.output());
    file.write(bytes.data(), bytes.size());
    // Buffered bytes reach the file before it is synced through the replacement's descriptor.
    file.flush();
    replacement.commit();
    file.close();
}

// Whether the name `name` is taken in the held folder, by anything (a link not followed).
bool nameTaken(Io::HeldFolder const& folder, String const& name) {
    struct stat status {};
    return ::fstatat(folder.get(), Unix::toSystemText(name).get(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

DistributedRender::Handler::Handler(DistributedRender* const owner) : owner(owner) {
    thread.configure(THREAD_STACK_SIZE, String("_TESSRA_DR_Handler"));
}

void DistributedRender::Handler::run() {
    thread.invoke(makeWrapperFunctionPtr([this] {
        // An exception escaping a thread would end the process: a failing link ends only itself.
        try {
            loop();
        } catch (Exception const& error) {
            fail(error.getMessage());
        } catch (...) {
        }
        active.store(false, std::memory_order_release);
    }));
}

void DistributedRender::Handler::interrupt(bool const reads) {
    std::lock_guard<SimpleLock> const lock(mSocketMutex);
    Stage const stage = mStage;
    if (stage == Stage::INTERRUPTED) {
        // A connect interrupted before the connection had made its socket is shut down now.
        if (mConnectToShutDown) {
            shutDownConnect();
        }
        return;
    }
    if (!reads && (stage == Stage::STREAMING || stage == Stage::FINAL)) {
        return;
    }
    mStage = Stage::INTERRUPTED;
    switch (stage) {
    case Stage::CONNECTING:
        mConnectToShutDown = true;
        shutDownConnect();
        break;
    case Stage::SETUP:
        ::shutdown(mLinkDescriptor, SHUT_RDWR);
        break;
    case Stage::STREAMING: {
        // The handler writes nothing while streaming and nothing more once interrupted, so the
        // message goes out whole here unless the slave has stopped reading; then the link ends
        // without it, as it would after a failed write.
        Stack<char> message =
            Dr::mirrorBytes(Dr::createSimpleXml(Dr::ROOTNAME_COMMAND, Dr::COMMAND_NODE_NAME, Dr::COMMAND_END_RENDER));
        message.push(0);
        [[maybe_unused]] ssize_t const sent =
            ::send(mLinkDescriptor, message.data(), std::size_t(message.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::shutdown(mLinkDescriptor, SHUT_RD);
        break;
    }
    case Stage::FINAL:
        ::shutdown(mLinkDescriptor, SHUT_RD);
        break;
    case Stage::INTERRUPTED:
        break;
    }
}

void DistributedRender::Handler::shutDownConnect() {
    if (mLinkDescriptor < 0 && mConnection) {
        // Shutting down the socket of a blocking connect ends its wait in the system.
        int const descriptor = mConnection->descriptor();
        if (descriptor >= 0) {
            mLinkDescriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        }
    }
    if (mLinkDescriptor >= 0) {
        ::shutdown(mLinkDescriptor, SHUT_RDWR);
        mConnectToShutDown = false;
    }
}

bool DistributedRender::Handler::connect(TcpConnection& connection) {
    {
        std::lock_guard<SimpleLock> const lock(mSocketMutex);
        if (mStage == Stage::INTERRUPTED) {
            return false;
        }
        mConnection = &connection;
    }
    // The blocking connect waits in the system, past its time-out while the slave drops the
    // request (about two minutes of retries): a watch ends it at the time-out.
    std::thread watch([this] {
        std::unique_lock<std::mutex> lock(mConnectMutex);
        if (!mConnectEnded.wait_for(lock, std::chrono::seconds(Dr::CONNECT_TIMEOUT), [this] { return mConnectDone; })) {
            std::lock_guard<SimpleLock> const socketLock(mSocketMutex);
            mConnectToShutDown = true;
            shutDownConnect();
        }
    });
    // The watch ends with the connect, however the connect ends.
    ScopeGuard const endWatch([this, &watch] {
        {
            std::lock_guard<std::mutex> const lock(mConnectMutex);
            mConnectDone = true;
        }
        mConnectEnded.notify_all();
        watch.join();
    });
    bool const connected = connection.connect(Dr::CONNECT_TIMEOUT);
    std::lock_guard<SimpleLock> const lock(mSocketMutex);
    int const descriptor = connection.descriptor();
    if (descriptor >= 0 && mLinkDescriptor < 0) {
        mLinkDescriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    }
    if (!connected || mStage == Stage::INTERRUPTED) {
        return false;
    }
    mStage = Stage::SETUP;
    return true;
}

void DistributedRender::Handler::detach() {
    std::lock_guard<SimpleLock> const lock(mSocketMutex);
    mConnection = nullptr;
    if (mLinkDescriptor >= 0) {
        ::close(mLinkDescriptor);
        mLinkDescriptor = -1;
    }
}

bool DistributedRender::Handler::enter(Stage const stage) {
    std::lock_guard<SimpleLock> const lock(mSocketMutex);
    if (mStage == Stage::INTERRUPTED) {
        return false;
    }
    mStage = stage;
    return true;
}

String DistributedRender::Handler::failure() const {
    std::lock_guard<SimpleLock> const lock(mFailureMutex);
    return mFailure;
}

void DistributedRender::Handler::fail(String const& cause) {
    {
        std::lock_guard<SimpleLock> const lock(mFailureMutex);
        if (!mFailure.isEmpty()) {
            return;
        }
        mFailure = cause;
    }
    owner->warnOfSlave(address, cause);
}

void DistributedRender::Handler::loop() {
    AutoPtr<TcpConnection> const connection = makeTcpConnection();
    if (!connection->setTarget(address, Dr::SLAVE_PORT)) {
        fail(String("the address does not resolve to an IPv4 address"));
        return;
    }
    // Declared after the connection, so that the handler lets go of it before it closes.
    ScopeGuard const detacher([this] { detach(); });
    if (owner->isCollectingStopped()) {
        return;
    }
    if (!connect(*connection)) {
        fail(owner->isEndOfFrame() ? String("the frame ended before the slave was connected")
                                   : String("no connection to TCP port ") + toStr(Dr::SLAVE_PORT) +
                                         String(" (refused, unreachable or no answer within ") +
                                         toStr(Dr::CONNECT_TIMEOUT) + String(" s)"));
        return;
    }
    // Handshake, then the scene.
    if (owner->isCollectingStopped() || !handshake(*connection)) {
        return;
    }
    // A frame whose collection stopped during the handshake uploads nothing.
    if (owner->isCollectingStopped()) {
        return;
    }
    if (connection->writeFile(FilePath(sceneFile), Dr::UPLOAD_TIMEOUT) != FramedLink::OK || !enter(Stage::STREAMING)) {
        fail(owner->isEndOfFrame()  ? String("the frame ended before the slave took the scene")
             : connection->usable() ? String("the scene could not be sent")
                                    : String("the slave closed the connection during the scene's upload"));
        return;
    }
    stream(*connection);
}

bool DistributedRender::Handler::handshake(TcpConnection& connection) {
    // A slave that closes the link is told apart from one that does not answer: both end the link
    // at once or at the time-out, and the cause says which.
    if (!Dr::writeMessage(connection, Dr::handshakeMessage(extraData), Dr::HANDSHAKE_WRITE_TIMEOUT)) {
        fail(connection.usable() ? String("the handshake could not be sent")
                                 : String("the slave closed the connection before it took the handshake"));
        return false;
    }
    String answer;
    String value;
    if (connection.readString(answer, Dr::HANDSHAKE_READ_TIMEOUT) != FramedLink::OK) {
        fail(owner->isEndOfFrame() ? String("the frame ended before the slave answered the handshake")
                                   : unfinishedAnswer(answer, connection.usable()));
        return false;
    }
    if (!Dr::xmlExtractElementValue(answer, Dr::ROOTNAME_REMOTE, "HandshakeResponse", value)) {
        fail(String("the answer to the handshake is no handshake"));
        return false;
    }
    if (value != "ok") {
        fail(String("the slave refused the frame (") + Dr::printableSlaveText(value) + String(")"));
        return false;
    }
    return true;
}

void DistributedRender::Handler::stream(TcpConnection& connection) {
    while (connection.usable() && !owner->isEndOfFrame()) {
        if (waitForUpdate(connection) == Update::BROKEN) {
            if (!owner->isEndOfFrame()) {
                fail(String("the link ended before the end of the frame"));
            }
            return;
        }
    }
    if (!connection.usable() && !owner->isEndOfFrame()) {
        fail(String("the link ended before the end of the frame"));
    }
    // An interrupted link has been sent "EndRender" already.
    if (!connection.usable() || !enter(Stage::FINAL)) {
        return;
    }
    // The final phase: the slave sends its last dumps and closes. A cancelled frame still tells
    // the slave that the frame has ended, but collects nothing more.
    Dr::writeMessage(connection,
                     Dr::createSimpleXml(Dr::ROOTNAME_COMMAND, Dr::COMMAND_NODE_NAME, Dr::COMMAND_END_RENDER),
                     Dr::END_RENDER_WRITE_TIMEOUT);
    Clock::time_point const finalStart = Clock::now();
    Clock::time_point idleStart = finalStart;
    while (connection.usable() && !owner->isCollectingStopped()) {
        Clock::time_point const now = Clock::now();
        if (now - idleStart > FINAL_IDLE_LIMIT || now - finalStart > FINAL_PHASE_LIMIT) {
            return;
        }
        Update const update = waitForUpdate(connection);
        if (update == Update::BROKEN) {
            return;
        }
        if (update == Update::RESULT || update == Update::MESSAGE) {
            idleStart = Clock::now();
        }
    }
}

DistributedRender::Handler::Update DistributedRender::Handler::waitForUpdate(TcpConnection& connection) {
    // A dump that came before the master renders would be erased by the clear that starts the
    // render: until then nothing is read.
    Stats const* const stats = owner->stats();
    if (stats && !owner->isEndOfFrame() && stats->getRenderPhase() != RenderPhase::RENDERING) {
        std::this_thread::sleep_for(RENDER_PHASE_POLL);
        return Update::NONE;
    }
    String text;
    if (connection.readString(text, Dr::UPDATE_READ_TIMEOUT) != FramedLink::OK) {
        // Nothing taken: the slave was quiet. Part of a frame taken: the stream is out of step.
        return text.isEmpty() && connection.usable() ? Update::NONE : Update::BROKEN;
    }
    String message;
    switch (Dr::classifySlaveText(text, message)) {
    case Dr::SlaveText::DUMP_EXR:
        return receiveDump(connection) ? Update::RESULT : Update::BROKEN;
    case Dr::SlaveText::MESSAGE:
        passMessage(message);
        return Update::MESSAGE;
    case Dr::SlaveText::OTHER:
        break;
    }
    return Update::NONE;
}

bool DistributedRender::Handler::receiveDump(TcpConnection& connection) {
    Clock::time_point const start = Clock::now();
    Stack<unsigned char> bytes;
    int read = FramedLink::FAILED;
    try {
        read = connection.readBlob(bytes, Dr::BLOB_READ_TIMEOUT, maxDumpBytes(owner->frameBuffer()));
    } catch (std::bad_alloc const&) {
    }
    if (read != FramedLink::OK) {
        // A link still open whose dump did not come whole in the read's time has stalled, and held
        // the frame (its end too) that long: it is named. A closed or interrupted link is reported
        // where the link ends.
        if (connection.usable() && Clock::now() - start >= std::chrono::seconds(Dr::BLOB_READ_TIMEOUT)) {
            fail(String("its result stalled: it did not come whole within ") + toStr(Dr::BLOB_READ_TIMEOUT) +
                 String(" s; the link is given up"));
        }
        return false;
    }
    std::lock_guard<SimpleLock> const lock(owner->mMergeMutex);
    mergeDump(bytes);
    return true;
}

void DistributedRender::Handler::passMessage(String const& message) {
    if (!messageCallback || mMessagesPassed > Dr::MAX_SLAVE_MESSAGES_PER_FRAME) {
        return;
    }
    if (mMessagesPassed++ == Dr::MAX_SLAVE_MESSAGES_PER_FRAME) {
        owner->warn(String("DR slave ") + address + String(": more than ") + toStr(Dr::MAX_SLAVE_MESSAGES_PER_FRAME) +
                    String(" messages in this frame; its further messages are dropped"));
        return;
    }
    (*messageCallback)(address, Dr::printableSlaveText(message));
}

void DistributedRender::Handler::mergeDump(Stack<unsigned char> const& bytes) {
    FrameBuffer* const frameBuffer = owner->frameBuffer();
    FrameBuffer::ExrMerge const merged =
        frameBuffer ? frameBuffer->mergeExr(bytes)
                    : FrameBuffer::ExrMerge(String("the frame has no frame buffer"), Detail::ExpectedErrorTag());
    if (merged) {
        IFrameBuffer::ExrStats stats = admitted(merged.value());
        // The slaves' render time is theirs, not the master's.
        stats.renderTime = 0;
        if (Stats* const statsOfCore = owner->stats()) {
            Stats& coreStats = *statsOfCore;
            coreStats.accumulateExrStats(stats);
            coreStats.add(Statistic::MERGED_PASSES, 0, stats.passes);
            if (coreStats.getRenderPhase() == RenderPhase::RENDERING && stats.passes != 0) {
                passesDuringRender.fetch_add(int(std::uint32_t(stats.passes)), std::memory_order_relaxed);
            }
        }
        // Released after the counters, so that whoever sees the count sees the merged pixels and
        // the counters too.
        dumpsMerged.fetch_add(1, std::memory_order_release);
        lastUpdateClock.store(wallTicks(), std::memory_order_release);
    } else {
        reportFailedMerge(bytes, merged.error());
    }
    saveCopy(bytes);
}

FbExrStats DistributedRender::Handler::admitted(FbExrStats stats) {
    std::uint64_t const claimed = stats.passes;
    FrameBuffer const* const frameBuffer = owner->frameBuffer();
    Pixel const size = frameBuffer ? frameBuffer->film().currentLayout()->imageSize() : Pixel::ZERO;
    std::uint64_t const pixels = std::uint64_t(size.x) * std::uint64_t(size.y);
    // What the result added holds so many passes at most: a sample in every pixel, or, splatting,
    // a light path per pixel of the image, is a pass. Its passes stay within that and within
    // what the frame's pass limit leaves; its samples within that over the image (a pass that
    // was under way holds samples beyond the passes claimed), its rays within its samples.
    std::uint64_t const fromPaths = pixels > 0 ? stats.splatPaths / pixels + (stats.splatPaths % pixels != 0) : 0;
    std::uint64_t const added = std::max(stats.meanWeightCeiling, fromPaths);
    stats.passes = owner->admitPasses(std::min(claimed, added));
    if (stats.passes != claimed) {
        owner->warn(String("DR slave ") + address + String(": a result claimed ") + toStr<std::uint64_t>(claimed) +
                    String(" passes; ") + toStr<std::uint64_t>(stats.passes) +
                    String(" are counted (its samples or the frame's pass limit allow no more)"));
    }
    stats.samples = std::min(stats.samples, saturatedProduct(added, pixels));
    stats.rays = std::min(stats.rays, saturatedProduct(stats.samples, MAX_RAYS_PER_SAMPLE));
    return stats;
}

void DistributedRender::Handler::reportFailedMerge(Stack<unsigned char> const& bytes, String const& reason) {
    Abstract::Logger* const logger = owner->settings().logger;
    if (!logger) {
        return;
    }
    FilePath const folder = FilePath::getApplicationDataPath();
    FilePath const path = folder / String(FAILED_DUMP_FILE);
    String where = String("Please send this file to our support: ") + path.nativeStr();
    try {
        // The user's data folder is made on its first use.
        Io::makeDataFolder();
        writeBytes(path, bytes);
    } catch (Exception const& e) {
        where = String("The result could not be kept in ") + path.nativeStr() + String(": ") + e.getMessage();
    }
    logger->log(LogMessage(LogMessage::Type::Error, LogMessage::ID_DR_RESULT_NOT_MERGED,
                           String("DR error: Accumulating EXR from slave '") + address + String("' failed.\n") +
                               String("The result was refused: ") + reason + String(".\n") + where,
                           String()));
}

void DistributedRender::Handler::saveCopy(Stack<unsigned char> const& bytes) {
    Io::HeldFolder const* const folder = owner->saveFolder();
    if (folder == nullptr) {
        return;
    }
    String const stem =
        Str::escapeFilename(address + String("___") + Str::getTimestamp(TimestampFormat::DATE | TimestampFormat::TIME));
    String name = stem + String(".exr");
    // A second dump within the same second gets a numbered name instead of replacing the first; the
    // names are looked up and the copy written in the folder held, whatever its path names now.
    for (int number = 1; nameTaken(*folder, name); ++number) {
        name = stem + String("-") + toStr(number) + String(".exr");
    }
    FilePath const path = folder->shown / name;
    try {
        writeBytesIn(*folder, name, path, bytes);
    } catch (Exception const& e) {
        // A copy that cannot be kept is skipped, said once per link; the frame goes on.
        if (!mCopyFailed) {
            mCopyFailed = true;
            owner->warn(String("DR slave ") + address + String(": a copy of its result could not be kept: ") +
                        e.getMessage());
        }
    }
}

} // namespace Tessra
