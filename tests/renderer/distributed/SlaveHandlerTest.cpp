#include "renderer/core/Core.h"
#include "renderer/distributed/DistributedRender.h"
#include "renderer/distributed/DrProtocol.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "tests/renderer/distributed/FakeSlave.h"
#include "tests/renderer/frameBuffer/FrameBufferExrFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tessra::Testing {
namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using Clock = std::chrono::steady_clock;

char const* const HANDSHAKE_OK = "<TessraDrRemote><HandshakeResponse>ok</HandshakeResponse></TessraDrRemote>";

// A listener on port 19668 of `host` whose queue is full: the system drops the next connection
// request, so that a connect to it waits.
struct FullListener {
    explicit FullListener(char const* const host) {
        int const yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_port = htons(std::uint16_t(19668));
        ::inet_pton(AF_INET, host, &local.sin_addr);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0) << host;
        EXPECT_EQ(::listen(listener, 0), 0);
        for (int& descriptor : queued) {
            descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~FullListener() {
        for (int const descriptor : queued) {
            ::close(descriptor);
        }
        ::close(listener);
    }
    FullListener(FullListener const&) = delete;
    FullListener& operator=(FullListener const&) = delete;

    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int queued[3] = {};
};

// A master core whose frame buffer has the fixture's settings, a source frame buffer with distinct
// values (the fixture's) that plays the slave's, and the settings of a frame.
class SlaveHandlerTest : public FrameBufferExrFixture {
protected:
    SlaveHandlerTest() : folder("tessra-dr-handler") {
        init();
        fill(frameBuffer);
        master = dynamic_cast<FrameBuffer*>(core.createFb());
        master->initFb(&settings, userElements);
        master->clearFb(Bucket(Pixel::ZERO, master->getImageSize()), false);
        std::ofstream(folder.path() / "scene.scn") << "scene bytes";
        frame.frameBuffer = master;
        frame.sceneFile = folder.filePath("scene.scn").text();
        frame.extraData.frameName = "f";
        frame.extraData.hostVersion = "h 1";
        frame.logger = &logger;
        frame.messageCallback = makeWrapperFunctionPtr(
            [this](String const& address, String const& text) {
                std::lock_guard<std::mutex> const lock(messagesMutex);
                messages.push_back(std::string(address.asciiStr()) + ": " + text.asciiStr());
            });
        core.stats().setRenderPhase(RenderPhase::RENDERING);
    }
    ~SlaveHandlerTest() override {
        render().terminateSlaves(false);
        core.destroyFb(master);
    }

    DistributedRender& render() { return core.distributedRender(); }

    // Accepts the master, checks its handshake, answers "ok" and takes the scene.
    static std::string acceptAndHandshake(FakeSlave& slave) {
        EXPECT_TRUE(slave.accept());
        std::string const hello = slave.readMessage();
        EXPECT_EQ(hello.rfind("<TessraDrRemote><HandshakeInit>init</HandshakeInit><FrameName>f</FrameName>", 0), 0u)
            << hello;
        slave.sendMessage(HANDSHAKE_OK);
        return slave.readBlob();
    }

    // Waits until the handler at `index` has merged `dumps` results.
    bool waitForMerges(int const index, int const dumps) {
        for (int i = 0; i < 500; ++i) {
            int merged = 0;
            int passes = 0;
            if (render().connectionCounters(index, merged, passes) && merged >= dumps) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool waitForInactive(int const index, Clock::duration const limit = std::chrono::seconds(20)) {
        for (Clock::time_point const end = Clock::now() + limit; Clock::now() < end;) {
            bool active = true;
            long long ticks = 0;
            String address;
            render().connectionInfo(index, active, ticks, address);
            if (!active) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::vector<std::string> receivedMessages() {
        std::lock_guard<std::mutex> const lock(messagesMutex);
        return messages;
    }

    TemporaryFolder folder;
    Core core{"Master"};
    FrameBuffer* master = nullptr;
    RecordingLogger logger;
    IDistributedRender::BroadcastSettings frame;
    std::mutex messagesMutex;
    std::vector<std::string> messages;
};

TEST_F(SlaveHandlerTest, AWholeFrameWithAMessageADumpAndTheFinalPhase) {
    FakeSlave slave(1);
    frame.addresses = Array<String>{String("127.0.46.1")};
    frame.saveFolder = String::fromUtf8((folder.path() / "saved").string().c_str());
    render().connectToSlaves(frame);
    EXPECT_EQ(acceptAndHandshake(slave), "scene bytes");

    std::uint64_t const passesBefore = core.stats().getStatistic(Statistic::MERGED_PASSES);
    std::int64_t const timeBefore = core.stats().getTotalRenderTime();
    slave.sendMessage("<TessraDrMessage>low memory</TessraDrMessage>");
    // A slave's own "EndRender" is dropped and the link goes on.
    slave.sendMessage("<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>");
    IFrameBuffer::ExrStats record;
    record.passes = 3;
    record.renderTime = 1000000;
    slave.sendDump(dump(frameBuffer, Bucket(), record));
    ASSERT_TRUE(waitForMerges(0, 1));

    EXPECT_EQ(receivedMessages(), std::vector<std::string>{"127.0.46.1: low memory"});
    // Merged into an empty frame buffer, the slave's pixels arrive as they are.
    for (int const x : {0, 5, 39}) {
        EXPECT_EQ(master->channels[0].pixels(x, 7).r, pixel(0, x, 7).r) << x;
        EXPECT_EQ(master->channels[0].pixels(x, 7).w, pixel(0, x, 7).w) << x;
    }
    EXPECT_EQ(core.stats().getStatistic(Statistic::MERGED_PASSES), passesBefore + 3);
    EXPECT_LT(core.stats().getTotalRenderTime() - timeBefore, record.renderTime);
    int merged = 0;
    int passes = 0;
    ASSERT_TRUE(render().connectionCounters(0, merged, passes));
    EXPECT_EQ(merged, 1);
    EXPECT_EQ(passes, 3);
    bool active = false;
    long long ticks = -1;
    String address;
    render().connectionInfo(0, active, ticks, address);
    EXPECT_TRUE(active);
    EXPECT_GE(ticks, 0);
    EXPECT_EQ(address, String("127.0.46.1"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "saved"),
                            std::filesystem::directory_iterator()),
              1);

    // The end of the frame: "EndRender", one last dump, then the slave stays silent and is given
    // up after its idle limit.
    std::thread ending([this] { render().terminateSlaves(true); });
    EXPECT_EQ(slave.readMessage(), "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>");
    slave.sendDump(dump(frameBuffer, Bucket(Pixel(0, 0), Pixel(40, 2)), record));
    EXPECT_TRUE(slave.masterClosed());
    ending.join();
    EXPECT_EQ(render().numConnections(), 0);
    // Nothing failed: the only message is the slave's line at the end of the frame.
    ASSERT_EQ(logger.messages().size(), 1u);
    EXPECT_EQ(logger.messages()[0].type(), LogMessage::Type::Debug);
    EXPECT_EQ(logger.lines()[0].rfind("DR slave 127.0.46.1 at the end of the frame: 2 dumps merged, ", 0), 0u)
        << logger.lines()[0];
}

TEST_F(SlaveHandlerTest, AnEmptySceneIsItsCountAloneAndAWrongHandshakeUploadsNothing) {
    std::ofstream(folder.path() / "empty.scn");
    frame.sceneFile = folder.filePath("empty.scn").text();
    FakeSlave slave(2);
    frame.addresses = Array<String>{String("127.0.46.2"), String("127.0.46.2")};
    render().connectToSlaves(frame);
    // An address listed twice gives two links.
    EXPECT_TRUE(slave.accept());
    EXPECT_NE(slave.readMessage(), "<closed>");
    slave.sendMessage(HANDSHAKE_OK);
    EXPECT_EQ(slave.readBlob(), "");
    int const first = slave.link;
    slave.link = -1;

    EXPECT_TRUE(slave.accept());
    EXPECT_NE(slave.readMessage(), "<closed>");
    // Values compare exactly: "OK" is no "ok", and the master leaves.
    slave.sendMessage("<TessraDrRemote><HandshakeResponse>OK</HandshakeResponse></TessraDrRemote>");
    EXPECT_TRUE(slave.masterClosed());
    EXPECT_EQ(render().numConnections(), 2);
    ::close(first);
}

TEST_F(SlaveHandlerTest, ABrokenDumpIsReportedAndMergesNothing) {
    FakeSlave slave(3);
    frame.addresses = Array<String>{String("127.0.46.3")};
    render().connectToSlaves(frame);
    acceptAndHandshake(slave);

    ExrBytes whole = dump(frameBuffer);
    ExrBytes truncated;
    truncated.setSize(whole.size() / 2);
    std::copy(whole.data(), whole.data() + truncated.size(), truncated.data());
    slave.sendDump(truncated);
    // A message after it shows that the link goes on and that the dump was dealt with.
    slave.sendMessage("<TessraDrMessage>after</TessraDrMessage>");
    for (int i = 0; i < 500 && receivedMessages().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(receivedMessages().size(), 1u);
    std::vector<LogMessage> const logged = logger.messages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].id(), LogMessage::ID_DR_RESULT_NOT_MERGED);
    EXPECT_EQ(logged[0].type(), LogMessage::Type::Error);
    std::string const text = logged[0].text().asciiStr();
    EXPECT_NE(text.find("'127.0.46.3'"), std::string::npos) << text;
    EXPECT_NE(text.find("dr-exr-fail.exr"), std::string::npos) << text;
    for (int y = 0; y < master->getImageSize().y; ++y) {
        EXPECT_EQ(master->channels[0].pixels(3, y).w, 0.f) << y;
    }
    int merged = -1;
    int passes = -1;
    ASSERT_TRUE(render().connectionCounters(0, merged, passes));
    EXPECT_EQ(merged, 0);
}

TEST_F(SlaveHandlerTest, ADumpOfAForeignImageOrOversizedCountEndsNothingButTheLink) {
    FakeSlave slave(4);
    frame.addresses = Array<String>{String("127.0.46.4")};
    render().connectToSlaves(frame);
    acceptAndHandshake(slave);

    // A dump of another image size is validated before any pixel changes.
    setImageSize(41, 30);
    init();
    fill(frameBuffer);
    slave.sendDump(dump(frameBuffer));
    for (int i = 0; i < 500 && logger.messages().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(logger.messages().size(), 1u);
    EXPECT_EQ(master->channels[0].pixels(1, 1).w, 0.f);

    // A count far beyond any dump of this frame buffer ends the link before anything is allocated.
    slave.sendMessage("<TessraDrCommand><Command>DumpExr</Command></TessraDrCommand>");
    slave.send(FakeSlave::count(std::uint64_t(1) << 30));
    EXPECT_TRUE(slave.masterClosed());
    EXPECT_TRUE(waitForInactive(0));
}

TEST_F(SlaveHandlerTest, ACancelledFrameDoesNotWaitForAHandshake) {
    FakeSlave slave(5);
    frame.addresses = Array<String>{String("127.0.46.5")};
    render().connectToSlaves(frame);
    ASSERT_TRUE(slave.accept());
    EXPECT_NE(slave.readMessage(), "<closed>");
    // The slave never answers; a cancel interrupts the 120-second handshake read.
    Clock::time_point const start = Clock::now();
    render().terminateSlaves(false);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(Dr::HANDSHAKE_READ_TIMEOUT));
    EXPECT_EQ(render().numConnections(), 0);
    EXPECT_TRUE(slave.masterClosed());
}

TEST_F(SlaveHandlerTest, ACancelledFrameDoesNotWaitForAConnect) {
    char const* const host = "127.0.46.7";
    FullListener const listener(host);
    frame.addresses = Array<String>{String(host)};
    render().connectToSlaves(frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Clock::time_point const start = Clock::now();
    render().terminateSlaves(false);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(Dr::CONNECT_TIMEOUT));
    EXPECT_EQ(render().numConnections(), 0);
}

TEST_F(SlaveHandlerTest, AConnectEndsAtItsTimeOutWhenTheSlaveDropsTheRequest) {
    char const* const host = "127.0.46.40";
    FullListener const listener(host);
    frame.addresses = Array<String>{String(host)};
    Clock::time_point const start = Clock::now();
    render().connectToSlaves(frame);
    // Left to the system, the connect would retry for about two minutes.
    EXPECT_TRUE(waitForInactive(0, std::chrono::seconds(Dr::CONNECT_TIMEOUT + 10)));
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(Dr::CONNECT_TIMEOUT));
}

TEST_F(SlaveHandlerTest, ACancelledFrameCutsOffADumpButStillEndsTheSlavesFrame) {
    FakeSlave slave(8);
    frame.addresses = Array<String>{String("127.0.46.8")};
    render().connectToSlaves(frame);
    acceptAndHandshake(slave);

    // Half a dump, then nothing: the master's read would wait out the blob time-out.
    ExrBytes const whole = dump(frameBuffer);
    slave.sendMessage("<TessraDrCommand><Command>DumpExr</Command></TessraDrCommand>");
    slave.send(FakeSlave::count(std::uint64_t(whole.size())) +
               std::string(reinterpret_cast<char const*>(whole.data()), std::size_t(whole.size() / 2)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Clock::time_point const start = Clock::now();
    render().terminateSlaves(false);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(Dr::BLOB_READ_TIMEOUT));
    EXPECT_EQ(slave.readMessage(), "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>");
    EXPECT_TRUE(slave.masterClosed());
    EXPECT_EQ(master->channels[0].pixels(1, 1).w, 0.f);
    // The cut dump is no failure to report: the only message is the slave's end-of-frame line.
    ASSERT_EQ(logger.messages().size(), 1u);
    EXPECT_EQ(logger.lines()[0].rfind("DR slave 127.0.46.8 at the end of the frame: 0 dumps merged, ", 0), 0u)
        << logger.lines()[0];
}

TEST_F(SlaveHandlerTest, SlavesWithoutAFrameBufferOfTheCoreAreRefused) {
    frame.addresses = Array<String>{String("127.0.46.6")};
    frame.frameBuffer = nullptr;
    std::string const refused = messageOf([&] { render().connectToSlaves(frame); });
    EXPECT_NE(refused.find("frame buffer"), std::string::npos) << refused;
    EXPECT_FALSE(render().isMasterActive());
    EXPECT_EQ(render().numConnections(), 0);
}

} // namespace
} // namespace Tessra::Testing
