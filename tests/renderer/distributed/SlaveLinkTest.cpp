#include "renderer/distributed/DistributedRender.h"
#include "tests/renderer/distributed/FakeSlave.h"
#include "tests/renderer/frameBuffer/FrameBufferExrFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/ExrImage.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace Tessra::Testing {
namespace {

auto* const gNetwork = ::testing::AddGlobalTestEnvironment(new PrivateLoopbackNetwork);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

constexpr int LOCAL_PORT = 19667;
char const* const L1 = "<TessraDrLocal><HandshakeInit>init</HandshakeInit><CoreVersion>1.0 DailyBuild Dec 13 "
                       "2026</CoreVersion></TessraDrLocal>";
char const* const L3 = "<TessraDrCommand><Command>EndRender</Command></TessraDrCommand>";

// A slave core's distributed-rendering object with the fixture's frame buffer (40 × 30, distinct
// values), a dump folder of its own and a fake slave server on 127.0.46.<host>:19667.
class SlaveLinkTest : public FrameBufferExrFixture {
protected:
    SlaveLinkTest() : folder("tessra-dr-slave") {
        init();
        fill(frameBuffer);
        std::filesystem::create_directories(folder.path() / "dumps");
    }
    ~SlaveLinkTest() override { render.terminateLoopback(); }

    std::string dumpFolder() const { return (folder.path() / "dumps").string(); }
    std::string okAnswer(std::string const& dumps) const {
        return "<TessraDrLocal><HandshakeResponse>ok</HandshakeResponse><DumpFilename>" + dumps +
               "</DumpFilename><FrameName>frame 1</FrameName></TessraDrLocal>";
    }

    // Opens the link to the server on another thread while the server reads L1 and answers.
    bool open(FakeSlave& server, std::string const& answer) {
        DistributedRender::setSlaveServerAddress(String::fromUtf8(server.address.c_str()));
        auto opened = std::async(std::launch::async, [this] { return render.tryOpenSlaveSocket(); });
        EXPECT_TRUE(server.accept());
        EXPECT_EQ(server.readMessage(), L1);
        server.sendMessage(answer);
        return opened.get();
    }

    // The dump files of the folder by name.
    std::set<std::string> dumpFiles() const {
        std::set<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(folder.path() / "dumps")) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    TemporaryFolder folder;
    DistributedRender render{nullptr};
};

TEST_F(SlaveLinkTest, HandshakeStatusMessagesAndTheEndOfTheFrame) {
    FakeSlave server(101, LOCAL_PORT);
    ASSERT_TRUE(open(server, okAnswer(dumpFolder())));
    EXPECT_TRUE(DistributedRender::hasLocalLink());
    EXPECT_EQ(std::string(DistributedRender::slaveDumpFolder().nativeStr().asciiStr()), dumpFolder());
    EXPECT_EQ(std::string(DistributedRender::slaveExtraData().frameName.asciiStr()), "frame 1");

    // Quiet server, then another text: linked, the text lost.
    EXPECT_EQ(render.getConnectionStatus(), IDistributedRender::LINKED);
    server.sendMessage("<TessraDrCommand><Command>DumpExr</Command></TessraDrCommand>");
    EXPECT_EQ(render.getConnectionStatus(), IDistributedRender::LINKED);

    EXPECT_TRUE(render.sendMessage("out of <memory>"));
    EXPECT_EQ(server.readMessage(), "<TessraDrMessage>out of &lt;memory&gt;</TessraDrMessage>");

    server.sendMessage(L3);
    EXPECT_EQ(render.getConnectionStatus(), IDistributedRender::FRAME_ENDED);
    EXPECT_EQ(render.getConnectionStatus(), IDistributedRender::FRAME_ENDED);
    EXPECT_FALSE(render.sendMessage("late"));

    server.closeLink();
    EXPECT_EQ(render.getConnectionStatus(), IDistributedRender::NO_LINK);
    render.terminateLoopback();
    EXPECT_FALSE(DistributedRender::hasLocalLink());
}

TEST_F(SlaveLinkTest, AnswersThatLeaveNoLink) {
    std::filesystem::create_symlink(folder.path() / "dumps", folder.path() / "link");
    std::ofstream(folder.path() / "file") << "not a folder";
    std::string const okWithout = "<TessraDrLocal><HandshakeResponse>ok</HandshakeResponse></TessraDrLocal>";
    struct Case {
        char const* what;
        std::string answer;
    } const cases[] = {
        {"no dump folder", okWithout},
        {"upper-case OK", "<TessraDrLocal><HandshakeResponse>OK</HandshakeResponse><DumpFilename>" + dumpFolder() +
                              "</DumpFilename></TessraDrLocal>"},
        {"folder missing", okAnswer(dumpFolder() + "/none")},
        {"symbolic link", okAnswer((folder.path() / "link").string())},
        {"a file", okAnswer((folder.path() / "file").string())},
    };
    FakeSlave server(102, LOCAL_PORT);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(open(server, c.answer));
        EXPECT_FALSE(DistributedRender::hasLocalLink());
        EXPECT_EQ(render.getConnectionStatus(), IDistributedRender::NO_LINK);
    }

    // The server closing instead of answering.
    DistributedRender::setSlaveServerAddress(String::fromUtf8(server.address.c_str()));
    auto opened = std::async(std::launch::async, [this] { return render.tryOpenSlaveSocket(); });
    ASSERT_TRUE(server.accept());
    EXPECT_EQ(server.readMessage(), L1);
    server.closeLink();
    EXPECT_FALSE(opened.get());
    EXPECT_FALSE(DistributedRender::hasLocalLink());
}

TEST_F(SlaveLinkTest, ANewLinkClosesTheOldOneAndStartsANewFrame) {
    FakeSlave server(103, LOCAL_PORT);
    ASSERT_TRUE(open(server, okAnswer(dumpFolder())));
    server.sendMessage(L3);
    ASSERT_EQ(render.getConnectionStatus(), IDistributedRender::FRAME_ENDED);
    int const oldLink = server.link;
    server.link = -1;
    ASSERT_TRUE(open(server, okAnswer(dumpFolder())));
    char byte = 0;
    EXPECT_EQ(::recv(oldLink, &byte, 1, 0), 0) << "the old link is closed";
    ::close(oldLink);
    EXPECT_EQ(render.getConnectionStatus(), IDistributedRender::LINKED);
}

TEST_F(SlaveLinkTest, TheServerAddressMustBeLoopback) {
    for (char const* const address : {"10.0.0.1", "128.0.0.1", "127.0.0", "localhost", ""}) {
        EXPECT_EQ(messageOf([&] { DistributedRender::setSlaveServerAddress(String(address)); }),
                  std::string("The slave server's address \"") + address + "\" is no address of 127.0.0.0/8");
    }
    DistributedRender::setSlaveServerAddress(String("127.255.0.9"));
}

TEST(DumpBands, RowsOfEachBandAndTheCycle) {
    // L = maxDumpPixels / W + 1 rows per band, C = ceil(H / L) bands.
    struct Case {
        Bucket region;
        int maxDumpPixels;
        int counter;
        int cycle;
        Bucket band;
    } const cases[] = {
        {Bucket(Pixel(0, 0), Pixel(1000, 600)), 500000, 0, 2, Bucket(Pixel(0, 0), Pixel(1000, 501))},
        {Bucket(Pixel(0, 0), Pixel(1000, 600)), 500000, 1, 2, Bucket(Pixel(0, 501), Pixel(1000, 600))},
        {Bucket(Pixel(0, 0), Pixel(1000, 600)), 500000, 7777, 2, Bucket(Pixel(0, 501), Pixel(1000, 600))},
        {Bucket(Pixel(0, 0), Pixel(100, 1000)), 1024, 90, 91, Bucket(Pixel(0, 990), Pixel(100, 1000))},
        {Bucket(Pixel(0, 0), Pixel(100, 1000)), 1024, 91 + 3, 91, Bucket(Pixel(0, 33), Pixel(100, 44))},
        {Bucket(Pixel(0, 0), Pixel(2000, 10)), 500000, 5, 1, Bucket(Pixel(0, 0), Pixel(2000, 10))},
        // An offset region; an end of 0 stands for the image size (640 × 480).
        {Bucket(Pixel(10, 20), Pixel(30, 40)), 39, 1, 10, Bucket(Pixel(10, 22), Pixel(30, 24))},
        {Bucket(Pixel(0, 100), Pixel(0, 0)), 640 * 100, 3, 4, Bucket(Pixel(0, 100 + 3 * 101), Pixel(640, 480))},
        // No area: nothing.
        {Bucket(Pixel(5, 5), Pixel(5, 50)), 1000, 0, 0, Bucket()},
        {Bucket(Pixel(5, 50), Pixel(50, 40)), 1000, 0, 0, Bucket()},
    };
    Pixel const image(640, 480);
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region.start.x << "," << c.region.start.y << " " << c.region.end.x << ","
                                        << c.region.end.y << " #" << c.counter);
        EXPECT_EQ(DistributedRender::dumpCycleLength(c.region, image, c.maxDumpPixels), c.cycle);
        EXPECT_EQ(DistributedRender::dumpBand(c.region, image, c.maxDumpPixels, c.counter), c.band);
    }
}

// Whether the bucket's pixels have no weight left and the rest of the image kept the fixture's
// weights.
void expectClearedBucket(FrameBuffer const& buffer, Bucket const& bucket) {
    Pixel const size = buffer.getImageSize();
    int wrong = 0;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            bool const inBand = x >= bucket.start.x && x < bucket.end.x && y >= bucket.start.y && y < bucket.end.y;
            bool const empty = (x + size.x * y) % 7 == 3;
            float const expected = inBand || empty ? 0.f : float(1 + (x + y) % 3);
            wrong += FilmProbe::channel(buffer, 0)(x, y).w != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(SlaveLinkTest, ABandDumpHoldsTheBandAndClearsItsWeights) {
    FakeSlave server(104, LOCAL_PORT);
    ASSERT_TRUE(open(server, okAnswer(dumpFolder())));
    // 40 × 30 with 399 pixels: 10 rows a band, three bands. The fixture's samples are the
    // frame's render.
    render.prepareFrame(399, Bucket(Pixel::ZERO, Pixel(40, 30)));
    render.beginSlaveRender(frameBuffer);
    fill(frameBuffer);
    stats.add(Statistic::PASSES, 0, 5);

    int const counter = render.dumpCounter();
    Bucket const band = DistributedRender::dumpBand(Bucket(Pixel::ZERO, Pixel(40, 30)), Pixel(40, 30), 399, counter);
    stats.setRenderPhase(RenderPhase::RENDERING);
    render.sendResults(&frameBuffer, &stats, false);

    std::string const name = "dump" + std::to_string(counter) + ".exr";
    ASSERT_EQ(dumpFiles(), std::set<std::string>{name});
    struct stat status = {};
    ASSERT_EQ(::stat((folder.path() / "dumps" / name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(render.dumpCounter(), counter + 1);
    expectClearedBucket(frameBuffer, band);

    // The file merges into an empty frame buffer as the band's samples with the statistics.
    FrameBuffer& merged = fresh();
    Optional<IFrameBuffer::ExrStats> const record =
        merged.accumulateFromExr(FilePath(String::fromUtf8((folder.path() / "dumps" / name).c_str())));
    ASSERT_TRUE(bool(record));
    EXPECT_EQ(record->passes, 5u);
    int wrong = 0;
    for (int y = band.start.y; y < band.end.y; ++y) {
        for (int x = 0; x < 40; ++x) {
            Rgb const& got = FilmProbe::channel(merged, 0)(x, y);
            if ((x + 40 * y) % 7 == 3) {
                wrong += got.w == 0.f ? 0 : 1;
                continue;
            }
            wrong += got.r == float(x) / 64.f && got.g == float(y) / 32.f && got.b == 0.25f &&
                             got.w == float(1 + (x + y) % 3)
                         ? 0
                         : 1;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A frame dumps once its render has begun, in phase 0 (after the frame) and from the render phase
// on; before, whatever its phase, its frame buffer holds no sample of the frame and nothing goes.
TEST_F(SlaveLinkTest, NothingIsDumpedBeforeTheRenderBeginsNorInThePhasesBeforeRendering) {
    FakeSlave server(105, LOCAL_PORT);
    ASSERT_TRUE(open(server, okAnswer(dumpFolder())));
    int expected = 0;
    for (bool const rendering : {false, true, false}) {
        render.prepareFrame(500000, Bucket(Pixel::ZERO, Pixel(40, 30)));
        if (rendering) {
            render.beginSlaveRender(frameBuffer);
        }
        for (int phase = 0; phase < RENDER_PHASE_COUNT; ++phase) {
            SCOPED_TRACE(testing::Message() << "rendering " << rendering << ", phase " << phase);
            stats.setRenderPhase(RenderPhase(phase));
            render.sendResults(&frameBuffer, &stats, false);
            bool const dumps = rendering && (phase == 0 || phase >= int(RenderPhase::RENDERING));
            expected += dumps ? 1 : 0;
            EXPECT_EQ(int(dumpFiles().size()), expected);
        }
    }
    EXPECT_EQ(expected, 4);
    // A region without area dumps nothing either.
    render.prepareFrame(500000, Bucket(Pixel(3, 3), Pixel(3, 30)));
    render.beginSlaveRender(frameBuffer);
    render.sendResults(&frameBuffer, &stats, false);
    EXPECT_EQ(int(dumpFiles().size()), expected);
}

// The render of a slave's frame starts on a frame buffer without what the precomputations
// previsualised over the render region (the bands it dumps), taken inside the image; a core that
// never opened a link (a master's, a local one) keeps its frame buffer as it is.
TEST_F(SlaveLinkTest, ASlavesRenderBeginsOnAClearedRenderRegion) {
    struct Case {
        char const* what;
        Bucket region;
        Bucket cleared;
    } const cases[] = {
        {"a region", Bucket(Pixel(5, 4), Pixel(31, 20)), Bucket(Pixel(5, 4), Pixel(31, 20))},
        {"the image (an end of 0)", Bucket(Pixel::ZERO, Pixel::ZERO), Bucket(Pixel::ZERO, Pixel(40, 30))},
        {"a region beyond the image", Bucket(Pixel(30, 25), Pixel(90, 70)), Bucket(Pixel(30, 25), Pixel(40, 30))},
    };
    DistributedRender local(nullptr);
    local.prepareFrame(500000, Bucket(Pixel::ZERO, Pixel(40, 30)));
    local.beginSlaveRender(frameBuffer);
    expectClearedBucket(frameBuffer, Bucket());

    FakeSlave server(107, LOCAL_PORT);
    ASSERT_TRUE(open(server, okAnswer(dumpFolder())));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        fill(frameBuffer);
        render.prepareFrame(500000, c.region);
        render.beginSlaveRender(frameBuffer);
        expectClearedBucket(frameBuffer, c.cleared);
    }
}

TEST_F(SlaveLinkTest, AllBandsAfterTheEndOfTheFrameCarryTheStatisticsOnce) {
    FakeSlave server(106, LOCAL_PORT);
    ASSERT_TRUE(open(server, okAnswer(dumpFolder())));
    server.sendMessage(L3);
    ASSERT_EQ(render.getConnectionStatus(), IDistributedRender::FRAME_ENDED);
    // 40 × 30 with 300 pixels: 8 rows a band, four bands.
    render.prepareFrame(300, Bucket(Pixel::ZERO, Pixel(40, 30)));
    render.beginSlaveRender(frameBuffer);
    fill(frameBuffer);
    stats.setRenderPhase(RenderPhase::RENDERING);
    stats.add(Statistic::PASSES, 0, 3);
    int const first = render.dumpCounter();
    render.sendResults(&frameBuffer, &stats, true);

    std::set<std::string> expected;
    for (int n = first; n < first + 4; ++n) {
        expected.insert("dump" + std::to_string(n) + ".exr");
    }
    EXPECT_EQ(dumpFiles(), expected) << "no temporary file is left";
    std::uint64_t passes[4] = {};
    for (int n = 0; n < 4; ++n) {
        FrameBuffer& merged = fresh();
        std::string const path = (folder.path() / "dumps" / ("dump" + std::to_string(first + n) + ".exr")).string();
        Optional<IFrameBuffer::ExrStats> const record =
            merged.accumulateFromExr(FilePath(String::fromUtf8(path.c_str())));
        ASSERT_TRUE(bool(record)) << path;
        passes[n] = record->passes;
    }
    EXPECT_EQ(passes[0], 3u);
    EXPECT_EQ(passes[1] + passes[2] + passes[3], 0u);
    expectClearedBucket(frameBuffer, Bucket(Pixel::ZERO, Pixel(40, 30)));

    // A link gone: no dump.
    server.closeLink();
    render.sendResults(&frameBuffer, &stats, true);
    EXPECT_EQ(dumpFiles(), expected);
}

// A slave's thread sends results while the render thread sets a new frame's limits (its first
// poll may come before the frame starts, a later one before the next frame): each dump holds a
// band of one frame's limits, never the region of one with the band height of the other.
TEST_F(SlaveLinkTest, DumpsBesideANewFramesLimitsHoldBandsOfOneFrame) {
    FakeSlave server(108, LOCAL_PORT);
    ASSERT_TRUE(open(server, okAnswer(dumpFolder())));
    // Frame A: the whole 40 × 30 image in bands of 10 rows. Frame B: rows 5 to 30 in bands of
    // 3 rows. A's region in 3 rows, or B's in 10, starts no band of either.
    Bucket const wholeImage(Pixel::ZERO, Pixel(40, 30));
    Bucket const lowerRows(Pixel(0, 5), Pixel(40, 30));
    constexpr int DUMPS = 100;
    // Each dump polls the link first: a message waiting answers the poll at once.
    for (int n = 0; n < DUMPS; ++n) {
        server.sendMessage("<TessraDrCommand><Command>DumpExr</Command></TessraDrCommand>");
    }
    // Each frame starts as a slave's render thread starts it: its limits, then its render, before
    // which the dumper sends nothing.
    render.prepareFrame(399, wholeImage);
    render.beginSlaveRender(frameBuffer);
    stats.setRenderPhase(RenderPhase::RENDERING);
    std::atomic<bool> dumped{false};
    std::thread frames([&] {
        for (int n = 0; !dumped.load(); ++n) {
            n % 2 == 0 ? render.prepareFrame(399, wholeImage) : render.prepareFrame(99, lowerRows);
            render.beginSlaveRender(frameBuffer);
        }
    });
    int const first = render.dumpCounter();
    while (render.dumpCounter() < first + DUMPS) {
        render.sendResults(&frameBuffer, &stats, false);
    }
    dumped.store(true);
    frames.join();

    int wrong = 0;
    for (int n = first; n < first + DUMPS; ++n) {
        std::string const path = (folder.path() / "dumps" / ("dump" + std::to_string(n) + ".exr")).string();
        IMATH_NAMESPACE::Box2i const window = readExrImage(path).header.dataWindow();
        int const top = window.min.y;
        int const end = window.max.y + 1;
        bool const bandOfA = top % 10 == 0 && end == top + 10;
        bool const bandOfB = top >= 5 && (top - 5) % 3 == 0 && end == std::min(top + 3, 30);
        bool const fullWidth = window.min.x == 0 && window.max.x == 39;
        wrong += (bandOfA || bandOfB) && fullWidth ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace Tessra::Testing
