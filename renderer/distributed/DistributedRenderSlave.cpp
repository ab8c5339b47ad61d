// The slave core's side of distributed rendering: the local link to the slave server on this
// machine and the dump of the frame buffer, band by band, into the server's folder.
#include "renderer/distributed/DistributedRender.h"

#include "base/common/Exception.h"
#include "base/io/FileReplacement.h"
#include "base/net/TcpConnection.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/distributed/DrProtocol.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/frameBuffer/PrevisualizationSplats.h"
#include "renderer/stats/Stats.h"

#include <arpa/inet.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra {

namespace {

// Seconds: connecting, the server's handshake answer, one status poll, one message write.
constexpr int CONNECT_TIMEOUT = 60;
constexpr int HANDSHAKE_READ_TIMEOUT = 30;
constexpr int STATUS_READ_TIMEOUT = 1;
constexpr int MESSAGE_WRITE_TIMEOUT = 10;
// The loopback network 127.0.0.0/8 that the slave server's address must lie in.
constexpr std::uint32_t LOOPBACK_NETWORK = 0x7F000000u;
constexpr std::uint32_t LOOPBACK_MASK = 0xFF000000u;

// The process-wide local link. Every member is used under `loopbackSocketMutex`.
struct LocalLink {
    std::recursive_mutex loopbackSocketMutex;
    AutoPtr<TcpConnection> loopbackSocket;
    FilePath dumpFilename;
    IDistributedRender::SceneExtraData slaveData;
    String serverAddress = "127.0.0.1";
};

LocalLink& localLink() {
    static LocalLink link;
    return link;
}

// A blocking connection learns of a closed peer only on a read: the peer is looked for too.
bool usable(TcpConnection const* const connection) {
    return connection && connection->usable() && !connection->peerGone();
}

void closeSocket(LocalLink& link) {
    link.loopbackSocket = nullptr;
}

// A dump folder must be a directory of this user reached without a symbolic link at its end, so
// that a server's answer cannot point the dumps at another user's files.
bool isOwnDirectory(FilePath const& folder) {
    struct stat status = {};
    return !folder.nativeStr().isEmpty() && ::lstat(folder.platformStr().cStr(), &status) == 0 &&
           S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

String localHandshakeMessage() {
    XmlWriterNode node(Dr::ROOTNAME_LOCAL, String());
    node.addChild("HandshakeInit", "init");
    Dr::saveCoreLibVersion(node);
    return node.toString(false);
}

// The region with an end of 0 replaced by the image size.
Bucket effectiveRegion(Bucket region, Pixel const imageSize) noexcept {
    if (region.end.x == 0) {
        region.end.x = imageSize.x;
    }
    if (region.end.y == 0) {
        region.end.y = imageSize.y;
    }
    return region;
}

// Writes the bytes into a temporary file beside `target` and renames it over `target`, so that a
// reader of the folder sees the file whole or not at all (Io::FileReplacement: a stop signal removes
// the temporary file too). A dump is the server's alone to read, as its work folder is.
void writeFileAtomically(FilePath const& target, Stack<unsigned char, HeapAllocator, int> const& bytes,
                         int const count) {
    try {
        Io::FileReplacement file(target, Io::NewFileAccess::OWNER_ONLY);
        file.stream().write(bytes.data(), count);
        file.commit();
    } catch (Exception const& error) {
        throw Exception(String("Cannot write the dump file \"") + target.nativeStr() + "\": " + error.getMessage());
    }
}

} // namespace

bool DistributedRender::hasLocalLink() noexcept {
    LocalLink& link = localLink();
    std::lock_guard<std::recursive_mutex> const lock(link.loopbackSocketMutex);
    return bool(link.loopbackSocket);
}

void DistributedRender::setSlaveServerAddress(String const& address) {
    in_addr parsed = {};
    String::CharArray<char> const text = String::toNative(address);
    if (::inet_pton(AF_INET, text.cStr(), &parsed) != 1 || (ntohl(parsed.s_addr) & LOOPBACK_MASK) != LOOPBACK_NETWORK) {
        throw Exception(String("The slave server's address \"") + address + "\" is no address of 127.0.0.0/8");
    }
    LocalLink& link = localLink();
    std::lock_guard<std::recursive_mutex> const lock(link.loopbackSocketMutex);
    link.serverAddress = address;
}

FilePath DistributedRender::slaveDumpFolder() {
    LocalLink& link = localLink();
    std::lock_guard<std::recursive_mutex> const lock(link.loopbackSocketMutex);
    return link.dumpFilename;
}

IDistributedRender::SceneExtraData DistributedRender::slaveExtraData() {
    LocalLink& link = localLink();
    std::lock_guard<std::recursive_mutex> const lock(link.loopbackSocketMutex);
    return link.slaveData;
}

bool DistributedRender::tryOpenSlaveSocket() {
    LocalLink& link = localLink();
    std::lock_guard<std::recursive_mutex> const lock(link.loopbackSocketMutex);
    // One link per process: a new one replaces the old.
    closeSocket(link);

    // The slave core's host drives the link from threads other than the UI thread, which the
    // connection's blocking form serves.
    link.loopbackSocket = makeTcpConnection();
    TcpConnection& connection = *link.loopbackSocket;
    if (!connection.setTarget(link.serverAddress, Dr::LOCAL_PORT) || !connection.connect(CONNECT_TIMEOUT)) {
        closeSocket(link);
        return false;
    }
    Dr::writeMessage(connection, localHandshakeMessage(), CONNECT_TIMEOUT);

    String answer;
    connection.readString(answer, HANDSHAKE_READ_TIMEOUT);
    String response;
    String folder;
    if (!usable(&connection) ||
        !Dr::xmlExtractElementValue(answer, Dr::ROOTNAME_LOCAL, "HandshakeResponse", response) || response != "ok" ||
        !Dr::xmlExtractElementValue(answer, Dr::ROOTNAME_LOCAL, "DumpFilename", folder) ||
        !isOwnDirectory(FilePath(folder))) {
        closeSocket(link);
        return false;
    }
    link.dumpFilename = FilePath(folder);
    try {
        Dr::loadExtraData(XmlReaderNode(answer), link.slaveData);
    } catch (Exception const&) {
        // The answer parsed above; a second parse does not fail.
        link.slaveData = SceneExtraData();
    }
    // A new link starts a new frame.
    mEndRenderReceived = false;
    mSlaveCore.store(true, std::memory_order_release);
    return true;
}

int DistributedRender::getConnectionStatus() {
    LocalLink& link = localLink();
    std::lock_guard<std::recursive_mutex> const lock(link.loopbackSocketMutex);
    if (!usable(link.loopbackSocket.get())) {
        return NO_LINK;
    }
    if (mEndRenderReceived) {
        return FRAME_ENDED;
    }
    String text;
    String command;
    if (link.loopbackSocket->readString(text, STATUS_READ_TIMEOUT) == FramedLink::OK &&
        Dr::xmlExtractElementValue(text, Dr::ROOTNAME_COMMAND, Dr::COMMAND_NODE_NAME, command) &&
        command == Dr::COMMAND_END_RENDER) {
        mEndRenderReceived = true;
        return FRAME_ENDED;
    }
    // A read that found the peer gone leaves no link to report as linked.
    return usable(link.loopbackSocket.get()) ? LINKED : NO_LINK;
}

bool DistributedRender::sendMessage(String const& text) {
    LocalLink& link = localLink();
    std::lock_guard<std::recursive_mutex> const lock(link.loopbackSocketMutex);
    if (getConnectionStatus() != LINKED) {
        return false;
    }
    XmlWriterNode const node(Dr::ROOTNAME_MSG, text);
    return Dr::writeMessage(*link.loopbackSocket, node.toString(false), MESSAGE_WRITE_TIMEOUT);
}

void DistributedRender::terminateLoopback() {
    LocalLink& link = localLink();
    std::lock_guard<std::recursive_mutex> const lock(link.loopbackSocketMutex);
    closeSocket(link);
}

int DistributedRender::dumpCycleLength(Bucket region, Pixel const imageSize, int const maxDumpPixels) noexcept {
    region = effectiveRegion(region, imageSize);
    int const width = region.end.x - region.start.x;
    int const height = region.end.y - region.start.y;
    if (width <= 0 || height <= 0) {
        return 0;
    }
    int const lines = std::max(maxDumpPixels, 0) / width + 1;
    return height / lines + (height % lines != 0 ? 1 : 0);
}

Bucket DistributedRender::dumpBand(Bucket region, Pixel const imageSize, int const maxDumpPixels,
                                   int const counter) noexcept {
    int const cycle = dumpCycleLength(region, imageSize, maxDumpPixels);
    if (cycle == 0) {
        return Bucket();
    }
    region = effectiveRegion(region, imageSize);
    int const lines = std::max(maxDumpPixels, 0) / (region.end.x - region.start.x) + 1;
    int const band = counter % cycle;
    int const top = region.start.y + band * lines;
    return Bucket(Pixel(region.start.x, top), Pixel(region.end.x, std::min(top + lines, region.end.y)));
}

void DistributedRender::beginSlaveRender(FrameBuffer& frameBuffer) {
    // Not the link's lock: the thread that polls the link holds it for a second at a time.
    if (!mSlaveCore.load(std::memory_order_acquire)) {
        return;
    }
    // A precomputation's previsualisation (a GI cache's, a photon map's) is no sample of the
    // image: had it stayed, the master would merge it as one. The bands are cleared before
    // results may go out, so that no dump runs beside the clear; from then on the dumper takes
    // bands of this frame's layout only.
    Bucket region;
    {
        std::lock_guard<SimpleLock> const lock(mFrameLimitsMutex);
        region = mRenderRegion;
    }
    SharedPtr<FrameLayout const> const layout = frameBuffer.film().currentLayout();
    PrevisualizationSplats::clearRegion(frameBuffer, effectiveRegion(region, layout->imageSize()));
    std::lock_guard<SimpleLock> const lock(mFrameLimitsMutex);
    mRenderingLayout = layout;
}

void DistributedRender::sendResults(IFrameBuffer* const frameBuffer, IStats* const stats, bool const all) {
    LocalLink& link = localLink();
    std::lock_guard<std::recursive_mutex> const lock(link.loopbackSocketMutex);
    // Step 1: dumps only with a link, once the frame renders, in phase 0 and from the render phase
    // on. A slave stopped before it rendered sends nothing: its frame buffer holds no sample of
    // the frame, and an empty result would count as merged.
    if (!link.loopbackSocket || !stats) {
        return;
    }
    int const phase = int(stats->getRenderPhase());
    if (phase >= int(RenderPhase::PARSING) && phase < int(RenderPhase::RENDERING)) {
        return;
    }
    // Step 2: a dead link takes nothing.
    auto* const buffer = dynamic_cast<FrameBuffer*>(frameBuffer);
    if (!usable(link.loopbackSocket.get()) || !buffer) {
        return;
    }
    // The frame's limits with the layout of the frame whose render began, read together: the
    // render thread sets them when a frame starts and when its render begins, and may fit the
    // frame buffer to its next frame meanwhile. A band is taken only from that layout's film.
    Bucket region;
    int maxDumpPixels = 0;
    SharedPtr<FrameLayout const> layout;
    {
        std::lock_guard<SimpleLock> const lock(mFrameLimitsMutex);
        region = mRenderRegion;
        maxDumpPixels = mMaxDumpPixels;
        layout = mRenderingLayout;
    }
    if (!layout) {
        return;
    }
    Pixel const imageSize = layout->imageSize();
    int const cycle = dumpCycleLength(region, imageSize, maxDumpPixels);
    if (cycle == 0) {
        return;
    }
    // Step 3: the bands. The counters since the previous dump travel with the first file of this
    // call, taken just before it is encoded (the status poll may wait a second), so that they
    // count the work its band holds.
    auto* const coreStats = dynamic_cast<Stats*>(stats);
    for (int round = 0, rounds = all ? cycle : 1; round < rounds; ++round) {
        if (getConnectionStatus() == NO_LINK) {
            return;
        }
        Bucket const band = dumpBand(region, imageSize, maxDumpPixels, mDumpCounter);
        FilePath const target =
            link.dumpFilename / (String("dump") + String::fromUtf8(std::to_string(mDumpCounter).c_str()) + ".exr");
        FbExrStats const record = round > 0   ? FbExrStats()
                                  : coreStats ? coreStats->exportExrStats(true)
                                              : stats->exportExrStats();
        // Encoded and cleared as one step: a sample landing in between would be neither in this
        // dump nor in the next. A frame set up anew since the band was chosen sends nothing, as a
        // master refuses a dump of another frame.
        Stack<unsigned char, HeapAllocator, int> bytes;
        FrameBuffer::BandDump const dumped = buffer->dumpAndClear(bytes, record, band, layout);
        if (dumped == FrameBuffer::BandDump::SET_UP_ANEW) {
            return;
        }
        if (dumped == FrameBuffer::BandDump::FAILED) {
            throw Exception(String("Cannot encode the dump \"") + target.nativeStr() + "\"");
        }
        ++mDumpCounter;
        writeFileAtomically(target, bytes, bytes.size());
    }
}

} // namespace Tessra
