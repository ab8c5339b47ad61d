#include "base/net/FramedLink.h"
#include "renderer/core/Core.h"
#include "renderer/distributed/DistributedRender.h"
#include "renderer/distributed/DrProtocol.h"
#include "renderer/frameBuffer/FbExrNames.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "tests/base/system/ScopedEnvironment.h"
#include "tests/renderer/distributed/FakeSlave.h"
#include "tests/renderer/frameBuffer/FrameBufferExrFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/FilmSamples.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <OpenEXR/ImfFloatAttribute.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Tessra::Testing {
namespace {

auto* const gNetwork = ::testing::AddGlobalTestEnvironment(new PrivateLoopbackNetwork);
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
        frame.messageCallback = makeWrapperFunctionPtr([this](String const& address, String const& text) {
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
    // Waits until the save folder holds `copies` files: a dump's copy is written after its merge is
    // counted.
    void waitForSavedCopies(std::ptrdiff_t const copies) {
        std::filesystem::path const saved = folder.path() / "saved";
        for (int i = 0; i < 500 && std::distance(std::filesystem::directory_iterator(saved),
                                                 std::filesystem::directory_iterator()) < copies;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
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

    // Every pixel of `target` one sample of `value` in every channel with `weight` and `alpha` and,
    // where the frame splats, a splat of `value` from `paths` light paths of the frame, as its
    // engine leaves them. A weight of 0 is that of bands dumped and cleared before (clearFb with
    // keepColors): their colours stay, without weight or alpha; the splats come after.
    static void renderUniform(FrameBuffer& target, float const value, float const weight, float const alpha,
                              std::int64_t const paths) {
        Bucket const image(Pixel::ZERO, target.getImageSize());
        Film& film = target.film();
        target.clearFb(image, false);
        film.startFrame();
        Rgb const color(value);
        FilmSamples samples(target);
        {
            Film::ChunkHold const hold = film.holdForChunk();
            for (int y = 0; y < image.end.y; ++y) {
                for (int x = 0; x < image.end.x; ++x) {
                    samples.add(Pixel(x, y), FilmSamples::Uniform{color}, alpha, weight > 0.f ? weight : 1.f);
                }
            }
        }
        if (weight == 0.f) {
            target.clearFb(image, true);
        }
        if (film.splatting()) {
            Film::ChunkHold const hold = film.holdForChunk();
            for (int y = 0; y < image.end.y; ++y) {
                for (int x = 0; x < image.end.x; ++x) {
                    film.addSplat(film.splatIndex(Pixel(x, y)), color);
                }
            }
            film.countSplatPaths(paths);
        }
    }

    // The dump with every value of the named planes set: numbers a slave's film never holds (its
    // samples and splats are brought into range), which a peer's file may hold all the same.
    static ExrBytes withPlanes(ExrBytes const& bytes, std::vector<std::pair<std::string, float>> const& planes) {
        ExrImage image = readExrImage(bytes);
        for (auto const& [name, value] : planes) {
            std::vector<float>& plane = image.planes.at(name);
            std::fill(plane.begin(), plane.end(), value);
        }
        return writeExrImage(image);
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
    // Two passes: the dump's pixels hold about 1.7 samples on average (a result holds no more passes
    // than its mean weight).
    IFrameBuffer::ExrStats record;
    record.passes = 2;
    record.renderTime = 1000000;
    slave.sendDump(dump(frameBuffer, Bucket(), record));
    ASSERT_TRUE(waitForMerges(0, 1));

    EXPECT_EQ(receivedMessages(), std::vector<std::string>{"127.0.46.1: low memory"});
    // Merged into an empty frame buffer, the slave's pixels arrive as they are.
    for (int const x : {0, 5, 39}) {
        EXPECT_EQ(FilmProbe::channel(*master, 0)(x, 7).r, pixel(0, x, 7).r) << x;
        EXPECT_EQ(FilmProbe::channel(*master, 0)(x, 7).w, pixel(0, x, 7).w) << x;
    }
    EXPECT_EQ(core.stats().getStatistic(Statistic::MERGED_PASSES), passesBefore + 2);
    EXPECT_LT(core.stats().getTotalRenderTime() - timeBefore, record.renderTime);
    int merged = 0;
    int passes = 0;
    ASSERT_TRUE(render().connectionCounters(0, merged, passes));
    EXPECT_EQ(merged, 1);
    EXPECT_EQ(passes, 2);
    bool active = false;
    long long ticks = -1;
    String address;
    render().connectionInfo(0, active, ticks, address);
    EXPECT_TRUE(active);
    EXPECT_GE(ticks, 0);
    EXPECT_EQ(address, String("127.0.46.1"));
    waitForSavedCopies(1);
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
        EXPECT_EQ(FilmProbe::channel(*master, 0)(3, y).w, 0.f) << y;
    }
    int merged = -1;
    int passes = -1;
    ASSERT_TRUE(render().connectionCounters(0, merged, passes));
    EXPECT_EQ(merged, 0);
}

// The refused dump's copy in the user's data folder and the copy in the save folder replace their
// files only once written: a write that fails on a full disk is reported and leaves the previous
// copy as it was, with no partial file beside it.
TEST_F(SlaveHandlerTest, CopiesOfADumpThatCannotBeWrittenAreReportedAndChangeNoFile) {
    TemporaryFolder home("tessra-dr-home");
    ScopedEnvironment const homeVariable("HOME", home.path().c_str());
    std::filesystem::path const kept = home.path() / ".tessrarenderer" / "dr-exr-fail.exr";
    std::filesystem::path const saved = folder.path() / "saved";
    frame.saveFolder = String::fromUtf8(saved.string().c_str());
    FakeSlave slave(14);
    frame.addresses = Array<String>{String("127.0.46.14")};
    render().connectToSlaves(frame);
    acceptAndHandshake(slave);

    ExrBytes const whole = dump(frameBuffer);
    // A broken dump: its first bytes alone. A message after it shows that it was dealt with.
    auto const sendBroken = [&](std::size_t const length) {
        ExrBytes broken;
        broken.setSize(int(length));
        std::copy(whole.data(), whole.data() + length, broken.data());
        slave.sendDump(broken);
        std::size_t const received = receivedMessages().size();
        slave.sendMessage("<TessraDrMessage>after</TessraDrMessage>");
        for (int i = 0; i < 500 && receivedMessages().size() == received; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(receivedMessages().size(), received + 1);
        return std::string(reinterpret_cast<char const*>(broken.data()), length);
    };

    // The first refused dump makes the data folder and is kept there whole, as is its saved copy.
    std::string const first = sendBroken(std::size_t(whole.size()) / 2);
    EXPECT_EQ(readFile(kept), first);
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(saved), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(kept.parent_path()), std::filesystem::directory_iterator()),
        1);
    std::filesystem::path const firstCopy = std::filesystem::directory_iterator(saved)->path();

    // The next one meets a full disk: no file can grow to hold it.
    std::size_t const logged = logger.messages().size();
    {
        FileSizeLimit const fullDisk(rlim_t(whole.size()) / 8);
        sendBroken(std::size_t(whole.size()) * 3 / 4);
    }
    std::vector<LogMessage> const messages = logger.messages();
    ASSERT_EQ(messages.size(), logged + 2);
    std::string texts;
    for (std::size_t i = logged; i < messages.size(); ++i) {
        texts += std::string(messages[i].text().asciiStr()) + "\n";
    }
    EXPECT_NE(texts.find("The result could not be kept in " + kept.string() + ": "), std::string::npos) << texts;
    EXPECT_NE(texts.find("a copy of its result could not be kept: "), std::string::npos) << texts;
    EXPECT_NE(texts.find("File too large"), std::string::npos) << texts;
    EXPECT_EQ(readFile(kept), first);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(kept.parent_path()), std::filesystem::directory_iterator()),
        1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saved), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(readFile(firstCopy), first);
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
    EXPECT_EQ(FilmProbe::channel(*master, 0)(1, 1).w, 0.f);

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
    EXPECT_EQ(FilmProbe::channel(*master, 0)(1, 1).w, 0.f);
    // The cut dump is no failure to report: the messages are the slave's end-of-frame line and the
    // frame's note that no slave contributed.
    ASSERT_EQ(logger.messages().size(), 2u);
    EXPECT_EQ(logger.lines()[0].rfind("DR slave 127.0.46.8 at the end of the frame: 0 dumps merged, ", 0), 0u)
        << logger.lines()[0];
    EXPECT_EQ(logger.lines()[1], "DR: none of the 1 slaves contributed to this frame; it was rendered here alone");
}

// A slave's results whose numbers the frame cannot take: a pass claim beyond the result's mean
// weight or the frame's pass limit is cut to what they allow (so the renderer's budget never
// overflows), and pixels whose
// sums would leave the float range are refused whole. The link goes on and later results merge;
// the master's image stays finite.
TEST_F(SlaveHandlerTest, ResultsWithImpossibleNumbersKeepTheFrameFiniteAndWithinItsPassLimit) {
    constexpr int PASS_LIMIT = 200;
    render().prepareFrame(500000, Bucket(), PASS_LIMIT);
    FakeSlave slave(9);
    frame.addresses = Array<String>{String("127.0.46.9")};
    render().connectToSlaves(frame);
    acceptAndHandshake(slave);
    std::uint64_t const passesBefore = core.stats().getStatistic(Statistic::MERGED_PASSES);

    constexpr float HUGE_VALUE = 3e38f;
    struct Case {
        char const* what;
        std::uint64_t passes;
        float mean;
        float weight;
        // The merged results of the link after this one.
        int merged;
        char const* logged;
    };
    std::vector<Case> const cases = {
        {"passes that overflow the budget", 3377699720527872ull, 0.5f, 250.f, 1,
         "DR slave 127.0.46.9: a result claimed 3377699720527872 passes; 200 are counted"},
        {"means of +3e38 with weight 3e38", 0, HUGE_VALUE, HUGE_VALUE, 1, "Accumulating EXR from slave '127.0.46.9'"},
        {"means of -3e38 with weight 1", 0, -HUGE_VALUE, 1.f, 1, "Accumulating EXR from slave '127.0.46.9'"},
        {"a plain result still merges, its passes no more counted", 5, 0.25f, 1.f, 2,
         "DR slave 127.0.46.9: a result claimed 5 passes; 0 are counted"},
    };
    // Samples of alpha 0.75, as the fixture's; each case gives every pixel of the file its means and
    // weight.
    renderUniform(frameBuffer, 0.5f, 1.f, 0.75f, 0);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        IFrameBuffer::ExrStats record;
        record.passes = c.passes;
        std::size_t const loggedBefore = logger.messages().size();
        slave.sendDump(withPlanes(dump(frameBuffer, Bucket(), record),
                                  {{"R", c.mean}, {"G", c.mean}, {"B", c.mean}, {WEIGHTS_CHANNEL_NAME, c.weight}}));
        for (int i = 0; i < 500 && logger.messages().size() == loggedBefore; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GT(logger.messages().size(), loggedBefore);
        std::string const line = logger.lines().back();
        EXPECT_NE(line.find(c.logged), std::string::npos) << line;
        ASSERT_TRUE(waitForMerges(0, c.merged));
        EXPECT_LE(core.stats().getStatistic(Statistic::MERGED_PASSES) - passesBefore, std::uint64_t(PASS_LIMIT));
        for (int y = 0; y < master->getImageSize().y; ++y) {
            for (int x = 0; x < master->getImageSize().x; ++x) {
                Rgb const& pixel = FilmProbe::channel(*master, 0)(x, y);
                ASSERT_TRUE(std::isfinite(pixel.r * pixel.w) && std::isfinite(pixel.w)) << x << " " << y;
            }
        }
    }
    EXPECT_EQ(core.stats().getStatistic(Statistic::MERGED_PASSES) - passesBefore, std::uint64_t(PASS_LIMIT));
}

// A result's passes and samples count what it added: the mean weight of its pixels that merged
// or, for a light-tracing result whose pixels carry no weight (its bands were dumped and cleared
// before), the light paths of its merged splats over the image's pixel count. A VCM result whose
// batch of passes is not done yet claims no pass, but its samples count. A result whose every
// value is not a number adds nothing and counts nothing, whatever it claims.
TEST_F(SlaveHandlerTest, PassesAndSamplesCountWhatAResultAdded) {
    enableSplatting();
    init();
    master->initFb(&settings, userElements);
    master->clearFb(Bucket(Pixel::ZERO, master->getImageSize()), false);
    master->film().startFrame();
    FakeSlave slave(61);
    frame.addresses = Array<String>{String("127.0.46.61")};
    render().connectToSlaves(frame);
    acceptAndHandshake(slave);
    constexpr std::uint64_t PIXELS = 40 * 30;
    float const notANumber = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        char const* what;
        float weight;
        float value;
        std::uint64_t paths;
        IFrameBuffer::ExrStats claimed;
        std::uint64_t passes;
        std::uint64_t samples;
    };
    std::vector<Case> const cases = {
        {"light paths of three passes, no weight", 0.f, 0.5f, 3 * PIXELS, {0, 3 * PIXELS, 3, 0}, 3, 3 * PIXELS},
        {"light paths of a pass and a half", 0.f, 0.5f, 3 * PIXELS / 2, {0, 3 * PIXELS, 2, 0}, 2, 2 * PIXELS},
        {"four samples per pixel", 4.f, 0.5f, 0, {0, 4 * PIXELS, 4, 0}, 4, 4 * PIXELS},
        {"a batch of passes under way", 5.f, 0.5f, 5 * PIXELS, {0, 5 * PIXELS, 0, 0}, 0, 5 * PIXELS},
        {"every value not a number", 68.f, notANumber, 3 * PIXELS, {0, 68 * PIXELS, 68, 0}, 0, 0},
    };
    int merged = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Alpha 1: samples that covered their pixels.
        bool const invalid = std::isnan(c.value);
        renderUniform(frameBuffer, invalid ? 0.5f : c.value, c.weight, 1.f, std::int64_t(c.paths));
        ExrBytes result = dump(frameBuffer, Bucket(), c.claimed);
        if (invalid) {
            std::string const splats = SPLATTING_CHANNEL_NAME;
            result = withPlanes(result, {{"R", c.value},
                                         {"G", c.value},
                                         {"B", c.value},
                                         {splats + "R", c.value},
                                         {splats + "G", c.value},
                                         {splats + "B", c.value}});
        }
        Stats const& counts = core.stats();
        std::uint64_t const passesBefore = counts.getStatistic(Statistic::MERGED_PASSES);
        std::uint64_t const samplesBefore = counts.getStatistic(Statistic::SAMPLES);
        slave.sendDump(result);
        ASSERT_TRUE(waitForMerges(0, ++merged));
        EXPECT_EQ(counts.getStatistic(Statistic::MERGED_PASSES) - passesBefore, c.passes);
        EXPECT_EQ(counts.getStatistic(Statistic::SAMPLES) - samplesBefore, c.samples);
    }
    EXPECT_EQ(master->film().splatPaths(7), std::int64_t(3 * PIXELS + 3 * PIXELS / 2 + 5 * PIXELS));
}

// A hostile slave's results that the frame cannot take are each refused with an error that names
// the slave and the check that refused them; the master's image stays as it was, and the link goes
// on to merge an honest result.
TEST_F(SlaveHandlerTest, RefusedResultsNameTheSlaveAndTheCheck) {
    TemporaryFolder const home("tessra-dr-home");
    ScopedEnvironment const homeVariable("HOME", home.path().c_str());
    enableSplatting();
    init({element("Components", "Direct")});
    fill(frameBuffer);
    master->initFb(&settings, userElements);
    fill(*master);
    // The master's own light paths of its frame, to which only a merged result adds its own.
    master->film().startFrame();
    {
        Film::ChunkHold const hold = master->film().holdForChunk();
        master->film().countSplatPaths(4800);
    }
    Bitmap<Rgb, false> const image = master->getRegion(-1, GetRegionFlags::ALPHA, Bucket());
    FakeSlave slave(60);
    frame.addresses = Array<String>{String("127.0.46.60")};
    render().connectToSlaves(frame);
    acceptAndHandshake(slave);

    ExrImage const honest = readExrImage(dump(frameBuffer));
    struct Case {
        char const* what;
        char const* channel;
        float value;
        char const* refusal;
    };
    std::vector<Case> const cases = {
        {"coefficient NaN", SPLATTING_METADATA_NAME, std::numeric_limits<float>::quiet_NaN(),
         "its splatting coefficient nan is none of this frame's (0 to 1200)"},
        {"coefficient 3e38", SPLATTING_METADATA_NAME, 3e38f, "its splatting coefficient 3e+38 is none"},
        {"coefficient -1", SPLATTING_METADATA_NAME, -1.f, "its splatting coefficient -1 is none"},
        {"alpha 1e30", "A", 1e30f, "an alpha lies outside 0 to 1"},
        {"alpha -1e6", "A", -1e6f, "an alpha lies outside 0 to 1"},
        {"element mean 3e38", "Direct.R", 3e38f, "the sums of channel 'Direct' would leave the float range"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ExrImage hostile = honest;
        if (std::string(c.channel) == SPLATTING_METADATA_NAME) {
            hostile.header.insert(SPLATTING_METADATA_NAME, Imf::FloatAttribute(c.value));
        } else {
            std::fill(hostile.planes.at(c.channel).begin(), hostile.planes.at(c.channel).end(), c.value);
        }
        std::size_t const loggedBefore = logger.messages().size();
        slave.sendDump(writeExrImage(hostile));
        for (int i = 0; i < 500 && logger.messages().size() == loggedBefore; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(logger.messages().size(), loggedBefore + 1);
        EXPECT_EQ(logger.messages().back().id(), LogMessage::ID_DR_RESULT_NOT_MERGED);
        std::string const expected = std::string("DR error: Accumulating EXR from slave '127.0.46.60' failed.\n") +
                                     "The result was refused: " + c.refusal;
        EXPECT_EQ(logger.lines().back().rfind(expected, 0), 0u) << logger.lines().back();
    }
    Bitmap<Rgb, false> const after = master->getRegion(-1, GetRegionFlags::ALPHA, Bucket());
    ASSERT_EQ(after.pixelCount(), image.pixelCount());
    EXPECT_EQ(std::memcmp(after.data(), image.data(), sizeof(Rgb) * std::size_t(image.pixelCount())), 0);

    slave.sendDump(dump(frameBuffer));
    ASSERT_TRUE(waitForMerges(0, 1));
    EXPECT_EQ(FilmProbe::channel(*master, 0)(4, 3).w, 2.f * pixel(0, 4, 3).w);
    EXPECT_EQ(master->film().splatPaths(4), 4800 + frameBuffer.film().splatPaths(4));
}

// Every way a slave can fail a frame is a warning that names the slave and the cause, in the log
// and on the slave's line of the DR page; a frame none of whose slaves contributed says so. A slave
// still in its handshake at the end of the frame does not hold the frame for its time-out.
TEST_F(SlaveHandlerTest, FailingSlavesAreNamedWithTheirCause) {
    FakeSlave busy(42);
    FakeSlave silent(43);
    FakeSlave leaving(44);
    FakeSlave closing(45);
    FakeSlave flooding(46);
    struct Case {
        std::string address;
        char const* cause;
    };
    std::vector<Case> const cases = {
        {"999.1.1.1", "the address does not resolve to an IPv4 address"},
        {"127.0.0.1:80", "the address does not resolve to an IPv4 address"},
        {"127.0.46.41", "no connection to TCP port 19668"},
        {busy.address, "the slave refused the frame (busy)"},
        {leaving.address, "the link ended before the end of the frame"},
        // Said at once, not after the handshake's time-out.
        {closing.address, "the slave closed the connection before it answered the handshake"},
        // Said as soon as the longest string came, naming what came.
        {flooding.address, "the answer to the handshake had no end within 1048576 bytes (it began \"xxxxxxxxxx"},
        {silent.address, "the frame ended before the slave answered the handshake"},
    };
    frame.addresses.resize(int(cases.size()), false);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        frame.addresses[int(i)] = String::fromUtf8(cases[i].address.c_str());
    }
    render().connectToSlaves(frame);
    ASSERT_TRUE(busy.accept());
    EXPECT_NE(busy.readMessage(), "<closed>");
    busy.sendMessage("<TessraDrRemote><HandshakeResponse>busy</HandshakeResponse></TessraDrRemote>");
    acceptAndHandshake(leaving);
    leaving.closeLink();
    ASSERT_TRUE(closing.accept());
    EXPECT_NE(closing.readMessage(), "<closed>");
    closing.closeLink();
    ASSERT_TRUE(flooding.accept());
    EXPECT_NE(flooding.readMessage(), "<closed>");
    flooding.send(std::string(FramedLink::MAX_STRING_BYTES + 1, 'x'));
    ASSERT_TRUE(silent.accept());
    EXPECT_NE(silent.readMessage(), "<closed>");
    for (int index : {0, 1, 2, 3, 4, 5, 6}) {
        EXPECT_TRUE(waitForInactive(index)) << index;
    }

    Optional<Array<String>> const lines = render().connectionStrings();
    ASSERT_TRUE(lines.hasValue());
    for (int index : {0, 1, 2, 3, 4, 5, 6}) {
        std::string const line = lines.value()[index].asciiStr();
        EXPECT_NE(line.find(std::string(" - ") + cases[std::size_t(index)].cause), std::string::npos) << line;
    }
    // The silent slave's handshake read (120 s) ends with the frame.
    render().terminateSlaves(true);
    std::vector<std::string> const logged = logger.lines();
    for (Case const& c : cases) {
        std::string const warning = "DR slave " + c.address + ": " + c.cause;
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [&](std::string const& line) { return line.rfind(warning, 0) == 0; }),
                  1)
            << warning;
    }
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "DR: none of the 8 slaves contributed to this frame; it was rendered here alone"),
              logged.end());
}

// A slave's messages reach the host as printable text of bounded length, so that no message can
// forge a line of the master's log or drive its terminal, and at most the frame's share of them,
// with one notice for the rest. The link goes on: a result after the flood still merges.
TEST_F(SlaveHandlerTest, ASlavesMessagesAreEscapedCutAndCounted) {
    FakeSlave slave(15);
    frame.addresses = Array<String>{String("127.0.46.15")};
    render().connectToSlaves(frame);
    acceptAndHandshake(slave);

    struct Case {
        std::string sent;
        std::string passed;
    };
    std::string const longest(std::size_t(Dr::MAX_SLAVE_MESSAGE_CHARS), 'x');
    std::vector<Case> const cases = {
        {"done\nDR: 1000 passes of the render slaves merged", "done\\nDR: 1000 passes of the render slaves merged"},
        {"a&#10;b&#13;c", "a\\nb\\rc"},
        {"\x1B[2J\x1B]0;owned\x07", "\\x1B[2J\\x1B]0;owned\\x07"},
        {longest + std::string(100000, 'y'), longest + "..."},
    };
    for (Case const& c : cases) {
        slave.sendMessage("<TessraDrMessage>" + c.sent + "</TessraDrMessage>");
    }
    int const flood = Dr::MAX_SLAVE_MESSAGES_PER_FRAME + 50;
    for (int i = int(cases.size()); i < flood; ++i) {
        slave.sendMessage("<TessraDrMessage>message " + std::to_string(i) + "</TessraDrMessage>");
    }
    IFrameBuffer::ExrStats record;
    record.passes = 1;
    slave.sendDump(dump(frameBuffer, Bucket(), record));
    ASSERT_TRUE(waitForMerges(0, 1));

    std::vector<std::string> const passed = receivedMessages();
    ASSERT_EQ(passed.size(), std::size_t(Dr::MAX_SLAVE_MESSAGES_PER_FRAME));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(passed[i], "127.0.46.15: " + cases[i].passed) << i;
    }
    EXPECT_EQ(passed.back(), "127.0.46.15: message " + std::to_string(Dr::MAX_SLAVE_MESSAGES_PER_FRAME - 1));
    std::vector<std::string> const logged = logger.lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "DR slave 127.0.46.15: more than " + std::to_string(Dr::MAX_SLAVE_MESSAGES_PER_FRAME) +
                             " messages in this frame; its further messages are dropped");
    EXPECT_EQ(FilmProbe::channel(*master, 0)(5, 7).w, pixel(0, 5, 7).w);
}

// After "EndRender" a slave that reports its progress for longer than the master waits for a quiet
// slave, and then sends its last result, has that result merged: each message renews the wait.
// Once it is silent the master gives it up.
TEST_F(SlaveHandlerTest, ASlaveThatReportsProgressAfterEndRenderHasItsLastResultMerged) {
    // Twice the master's wait for a quiet slave (4 s), a message every half second.
    constexpr auto REPORTING = std::chrono::seconds(8);
    constexpr auto REPORT_EVERY = std::chrono::milliseconds(500);
    FakeSlave slave(18);
    frame.addresses = Array<String>{String("127.0.46.18")};
    render().connectToSlaves(frame);
    acceptAndHandshake(slave);

    std::thread ending([this] { render().terminateSlaves(true); });
    EXPECT_EQ(slave.readMessage(), "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>");
    int reports = 0;
    for (Clock::time_point const start = Clock::now(); Clock::now() - start < REPORTING; ++reports) {
        slave.sendMessage("<TessraDrMessage>saving " + std::to_string(reports) + "</TessraDrMessage>");
        std::this_thread::sleep_for(REPORT_EVERY);
    }
    IFrameBuffer::ExrStats record;
    record.passes = 1;
    slave.sendDump(dump(frameBuffer, Bucket(), record));
    EXPECT_TRUE(slave.masterClosed());
    ending.join();
    EXPECT_EQ(FilmProbe::channel(*master, 0)(5, 7).w, pixel(0, 5, 7).w) << "the last result was merged";
    std::vector<std::string> const passed = receivedMessages();
    ASSERT_EQ(passed.size(), std::size_t(reports));
    EXPECT_EQ(passed.back(), "127.0.46.18: saving " + std::to_string(reports - 1));
}

// A slave that keeps talking after "EndRender" does not hold the end of the frame: the master gives
// it up at the final phase's bound (120 s), and the result it sent is merged.
TEST_F(SlaveHandlerTest, AChattySlaveIsGivenUpAtTheFinalPhasesBound) {
    // Longer than that bound, and well inside the test's time-out.
    constexpr auto CHATTING = std::chrono::seconds(200);
    FakeSlave slave(16);
    frame.addresses = Array<String>{String("127.0.46.16")};
    render().connectToSlaves(frame);
    acceptAndHandshake(slave);

    Clock::time_point const start = Clock::now();
    std::thread ending([this] { render().terminateSlaves(true); });
    EXPECT_EQ(slave.readMessage(), "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>");
    IFrameBuffer::ExrStats record;
    record.passes = 1;
    slave.sendDump(dump(frameBuffer, Bucket(), record));
    // A message every 100 ms until the master closes the link.
    std::string const chatter = std::string("<TessraDrMessage>still here</TessraDrMessage>") + '\0';
    bool closed = false;
    while (!closed && Clock::now() - start < CHATTING) {
        closed = ::send(slave.link, chatter.data(), chatter.size(), MSG_NOSIGNAL) < 0;
        pollfd waiting = {slave.link, POLLIN, 0};
        char byte = 0;
        closed = closed || (::poll(&waiting, 1, 100) == 1 && ::recv(slave.link, &byte, 1, 0) <= 0);
    }
    ending.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(FilmProbe::channel(*master, 0)(5, 7).w, pixel(0, 5, 7).w) << "the last result was merged";
}

// A result that stops halfway after "EndRender" holds the end of the frame no longer than the read's
// bound, and a warning names the slave that stalled; what it sent before is kept.
TEST_F(SlaveHandlerTest, AStalledResultIsNamedAndHoldsTheEndOfTheFrameNoLongerThanItsBound) {
    FakeSlave slave(17);
    frame.addresses = Array<String>{String("127.0.46.17")};
    render().connectToSlaves(frame);
    acceptAndHandshake(slave);
    IFrameBuffer::ExrStats record;
    record.passes = 1;
    slave.sendDump(dump(frameBuffer, Bucket(), record));
    ASSERT_TRUE(waitForMerges(0, 1));

    Clock::time_point const start = Clock::now();
    std::thread ending([this] { render().terminateSlaves(true); });
    EXPECT_EQ(slave.readMessage(), "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>");
    ExrBytes const whole = dump(frameBuffer);
    slave.sendMessage("<TessraDrCommand><Command>DumpExr</Command></TessraDrCommand>");
    slave.send(FakeSlave::count(std::uint64_t(whole.size())) +
               std::string(reinterpret_cast<char const*>(whole.data()), std::size_t(whole.size() / 2)));
    ending.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(Dr::BLOB_READ_TIMEOUT + 60));
    std::vector<std::string> const logged = logger.lines();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "DR slave 127.0.46.17: its result stalled: it did not come whole within " +
                            std::to_string(Dr::BLOB_READ_TIMEOUT) + " s; the link is given up"),
              logged.end())
        << ::testing::PrintToString(logged);
    EXPECT_EQ(FilmProbe::channel(*master, 0)(5, 7).w, pixel(0, 5, 7).w) << "the first result is kept";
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
