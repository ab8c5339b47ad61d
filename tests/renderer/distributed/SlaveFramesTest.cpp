#include "renderer/distributed/DistributedRender.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "tests/renderer/renderers/EngineFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExrImage.h"
#include "tests/support/SameImageWithinNoise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

// The furnace at 64 x 64, as the image noise test holds images: each of the slave's two frames
// renders long enough for many band dumps, the local render as many passes as they do together.
constexpr int SIZE = 64;
constexpr int SLAVE_PASSES = 32;
constexpr int LOCAL_PASSES = 64;
// The fewest pixels a slave's dump may hold: bands of 17 rows.
constexpr int MAX_DUMP_PIXELS = 1024;

// The image as the frame buffer reads it out (the beauty with its weighted splats), as a file's
// colour planes.
ExrImage imageOf(FrameBuffer const& frameBuffer) {
    Bitmap<Rgb, false> const pixels = frameBuffer.getRegion(-1, Flags<GetRegionFlags>(), Bucket());
    ExrImage image;
    image.header = Imf::Header(pixels.width(), pixels.height());
    for (char const* const channel : {"R", "G", "B"}) {
        std::vector<float>& plane = image.planes[channel];
        for (std::int64_t i = 0; i < pixels.pixelCount(); ++i) {
            plane.push_back(channel[0] == 'R' ? pixels[i].r : channel[0] == 'G' ? pixels[i].g : pixels[i].b);
        }
    }
    return image;
}

// A slave's dumper: band after band of the slave's frame buffer dumped and cleared as
// DistributedRender::sendResults takes them (here as fast as it can), each merged into the
// master's frame buffer at once.
class Dumper {
public:
    Dumper(FrameBuffer& slave, FrameBuffer& master) : mSlave(slave), mMaster(master) {}

    // One band of the slave's frame as its dumper reads it, beside the host fitting the next
    // frame; false, with a failure reported, when the dump or its merge failed. A band of a frame
    // set up anew since the dumper chose it sends nothing.
    bool dumpBand() {
        SharedPtr<FrameLayout const> const layout = mSlave.film().currentLayout();
        Bucket const band =
            DistributedRender::dumpBand(Bucket(), layout->imageSize(), MAX_DUMP_PIXELS, mCounter++);
        ExrBytes bytes;
        FrameBuffer::BandDump const dumped = mSlave.dumpAndClear(bytes, {}, band, layout);
        if (dumped == FrameBuffer::BandDump::SET_UP_ANEW) {
            return true;
        }
        if (dumped == FrameBuffer::BandDump::FAILED) {
            ADD_FAILURE() << "the band at row " << band.start.y << " was not dumped";
            return false;
        }
        FrameBuffer::ExrMerge const merged = mMaster.mergeExr(bytes);
        if (!merged) {
            ADD_FAILURE() << "the band at row " << band.start.y
                          << " was refused: " << String::toNative(merged.error()).cStr();
        }
        return bool(merged);
    }

    // Every band once, as the slave's last dump of its frame does.
    void dumpAll() {
        int const cycle = DistributedRender::dumpCycleLength(Bucket(), mSlave.getImageSize(), MAX_DUMP_PIXELS);
        for (int band = 0; band < cycle; ++band) {
            dumpBand();
        }
    }

private:
    FrameBuffer& mSlave;
    FrameBuffer& mMaster;
    int mCounter = 0;
};

} // namespace

// A slave renders a second frame of the same size with the light tracer while its dumper takes
// band after band: the frame's start (the light paths counted anew) never meets a band's clear,
// so every band's splats come with the paths that made them, and the master's image of all the
// merged bands is the image a local render gives.
TEST(SlaveFramesTest, ASecondFrameOfTheSameSizeRendersBesideTheDumper) {
    EngineFurnace slave(LIGHT_TRACER, SIZE, SIZE, SLAVE_PASSES);
    slave.prepareAt(EngineSession::FURNACE_EYE);
    Stats masterStats;
    FrameBuffer master(&masterStats, false);
    master.initFb(&slave.settings, Stack<SharedPtr<IRenderElement>>());
    master.film().startFrame();

    Dumper dumper(slave.frameBuffer, master);
    std::atomic<bool> framesDone{false};
    std::thread dumps([&] {
        while (!framesDone.load() && dumper.dumpBand()) {
        }
    });
    slave.render();
    // The next frame as the host prepares it: the frame buffer set up and cleared again.
    slave.prepareAt(EngineSession::FURNACE_EYE);
    slave.frameBuffer.clearFb(Bucket(Pixel::ZERO, slave.frameBuffer.getImageSize()), false);
    slave.render();
    framesDone.store(true);
    dumps.join();
    dumper.dumpAll();

    EngineFurnace local(LIGHT_TRACER, SIZE, SIZE, LOCAL_PASSES);
    local.prepareAt(EngineSession::FURNACE_EYE);
    local.render();
    expectSameImageWithinNoise(imageOf(master), imageOf(local.frameBuffer));
}
