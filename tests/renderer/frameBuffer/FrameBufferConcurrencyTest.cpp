#include "renderer/frameBuffer/FrameBuffer.h"

#include "base/thread/ThreadUtils.h"
#include "renderer/frameBuffer/FbExrNames.h"
#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/ExrImage.h"
#include "tests/support/FilmSamples.h"
#include "tests/support/OnAnotherThread.h"
#include "tests/support/StartedLibrary.h"

#include <OpenEXR/ImfDoubleAttribute.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using F = GetRegionFlags;

constexpr int WIDTH = 32;
constexpr int HEIGHT = 24;
constexpr int WORKERS = 4;
// Samples and splats of a worker's chunk, between two holds of the gate.
constexpr int CHUNK = 32;
constexpr int BAND_ROWS = 6;
// Dumps of each kind taken while the workers render.
constexpr int DUMPS = 120;

// Render workers on threads of their own, as an engine runs them: each holds the gate shared for
// a chunk of samples and splats at a time. Worker k adds samples of alpha and weight 1 to its own
// pixels (those whose index modulo the worker count is k: an engine keeps its workers' pixels
// apart), and splats of 1 anywhere, each after its light path is counted. Each counts what it added.
class Workers {
public:
    explicit Workers(FrameBuffer& frameBuffer) : mFrameBuffer(frameBuffer) {
        for (int k = 0; k < WORKERS; ++k) {
            mSamples.emplace_back(std::size_t(WIDTH * HEIGHT), 0u);
            mSplats.emplace_back(std::size_t(WIDTH * HEIGHT), 0u);
        }
        for (int k = 0; k < WORKERS; ++k) {
            mThreads.emplace_back([this, k] { work(k); });
        }
    }
    ~Workers() { stop(); }

    void stop() {
        mStop.store(true);
        for (std::thread& thread : mThreads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    // After stop: the samples and splats added at an image index.
    std::uint32_t samples(std::int64_t const index) const { return sum(mSamples, index); }
    std::uint32_t splats(std::int64_t const index) const { return sum(mSplats, index); }

private:
    static std::uint32_t sum(std::vector<std::vector<std::uint32_t>> const& counts, std::int64_t const index) {
        std::uint32_t total = 0;
        for (std::vector<std::uint32_t> const& own : counts) {
            total += own[std::size_t(index)];
        }
        return total;
    }

    void work(int const k) {
        std::mt19937 random(std::uint32_t(1000 + k));
        int const ownPixels = WIDTH * HEIGHT / WORKERS;
        std::vector<Rgb> values(std::size_t(mFrameBuffer.layout().elementCount()), Rgb(0.25f, 0.5f, 0.75f));
        for (Rgb& value : values) {
            value.w = 1.f;
        }
        Iterator<Rgb const> const entries(values.data());
        while (!mStop.load()) {
            Film::ChunkHold const gate = mFrameBuffer.film().holdForChunk();
            for (int i = 0; i < CHUNK; ++i) {
                std::int64_t const sample = std::int64_t(random() % std::uint32_t(ownPixels)) * WORKERS + k;
                mFrameBuffer.film().accumulate(Pixel(int(sample % WIDTH), int(sample / WIDTH)), Rgb(0.5f, 0.25f, 1.f),
                                        1.f, 1.f, &entries);
                ++mSamples[std::size_t(k)][std::size_t(sample)];
                std::int64_t const splat = std::int64_t(random() % std::uint32_t(WIDTH * HEIGHT));
                mFrameBuffer.film().countSplatPaths(1);
                mFrameBuffer.film().addSplat(mFrameBuffer.film().splatIndex(Pixel(int(splat % WIDTH), int(splat / WIDTH))),
                                      Rgb(1.f, 1.f, 1.f));
                ++mSplats[std::size_t(k)][std::size_t(splat)];
            }
        }
    }

    FrameBuffer& mFrameBuffer;
    std::atomic<bool> mStop{false};
    std::vector<std::vector<std::uint32_t>> mSamples;
    std::vector<std::vector<std::uint32_t>> mSplats;
    std::vector<std::thread> mThreads;
};

class FrameBufferConcurrencyTest : public FrameBufferFixture {
protected:
    FrameBufferConcurrencyTest() {
        setImageSize(WIDTH, HEIGHT);
        // Splatting, and the internal elements of adaptive sampling beside a host element.
        settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::LightTracer);
        settings.setValue<SettingId::AdaptivityEnable>(true);
    }

    // A frame buffer of the fixture's settings and elements at the start of a frame.
    void start(FrameBuffer& target) {
        Stack<SharedPtr<IRenderElement>> elements;
        elements.push(element("Albedo", "albedo"));
        target.initFb(&settings, elements);
        target.clearFb(Bucket(Pixel::ZERO, target.getImageSize()), false);
        target.film().startFrame();
    }

    static ExrImage dumped(FrameBuffer const& source, Bucket const& window = Bucket()) {
        ExrBytes bytes;
        EXPECT_TRUE(source.dumpExr(bytes, {}, window));
        return readExrImage(bytes);
    }

    static void expectMerged(FrameBuffer& target, ExrBytes const& bytes, int const dump) {
        FrameBuffer::ExrMerge const merged = target.mergeExr(bytes);
        ASSERT_TRUE(merged) << "dump " << dump << ": " << String::toNative(merged.error()).cStr();
    }

    Stats collectedStats;
    FrameBuffer collected{&collectedStats, false};
    Stats scratchStats;
    FrameBuffer scratch{&scratchStats, false};
};

// A dump taken while workers add samples and splats holds each pixel's alpha with its weight and
// each row's splats with their paths, so that every dump merges back; band dumps that clear what
// they took hold, together with the bands' last dumps, every sample, splat and light path of the
// frame exactly once.
TEST_F(FrameBufferConcurrencyTest, DumpsBesideWorkersAlwaysMergeBack) {
    start(frameBuffer);
    start(collected);
    start(scratch);
    Workers workers(frameBuffer);
    std::mt19937 random(7);
    // Step 1: dumps of random windows, which clear nothing; every alpha of a pixel with samples
    // of alpha 1 is 1.
    for (int dump = 0; dump < DUMPS; ++dump) {
        int const x0 = int(random() % WIDTH);
        int const y0 = int(random() % HEIGHT);
        Bucket const window(Pixel(x0, y0), Pixel(x0 + 1 + int(random() % std::uint32_t(WIDTH - x0)),
                                                 y0 + 1 + int(random() % std::uint32_t(HEIGHT - y0))));
        ExrBytes bytes;
        ASSERT_TRUE(frameBuffer.dumpExr(bytes, {}, dump % 2 == 0 ? Bucket() : window));
        ExrImage const image = readExrImage(bytes);
        for (float const alpha : image.planes.at("A")) {
            ASSERT_TRUE(alpha == 0.f || alpha == 1.f) << "dump " << dump << ": alpha " << alpha;
        }
        expectMerged(scratch, bytes, dump);
    }
    // Step 2: band dumps that clear their bands, as a slave's dumper takes them.
    auto const bandDump = [&](int const dump) {
        int const top = (dump % (HEIGHT / BAND_ROWS)) * BAND_ROWS;
        ExrBytes bytes;
        ASSERT_EQ(frameBuffer.dumpAndClear(bytes, {}, Bucket(Pixel(0, top), Pixel(WIDTH, top + BAND_ROWS)),
                                           frameBuffer.film().currentLayout()),
                  FrameBuffer::BandDump::WRITTEN);
        expectMerged(collected, bytes, dump);
    };
    for (int dump = 0; dump < DUMPS; ++dump) {
        bandDump(dump);
    }
    workers.stop();
    for (int dump = 0; dump < HEIGHT / BAND_ROWS; ++dump) {
        bandDump(dump);
    }

    // Step 3: what the bands took is what the workers added.
    ExrImage const image = dumped(collected);
    int wrong = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            // The file's rows run from the image's last row up.
            std::int64_t const index = std::int64_t(HEIGHT - 1 - y) * WIDTH + x;
            float const samples = float(workers.samples(index));
            wrong += image.value(WEIGHTS_CHANNEL_NAME, x, y) != samples ? 1 : 0;
            wrong += image.value("A", x, y) != (samples > 0.f ? 1.f : 0.f) ? 1 : 0;
            wrong += image.value("TESSRA_FB_SPLATTINGR", x, y) != float(workers.splats(index)) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(image.header.typedAttribute<Imf::DoubleAttribute>(SPLATTING_PATHS_NAME).value(),
              double(frameBuffer.film().localSplatPaths()));
}

// A readout reads the post-processing of the moment it starts to its end, while the window
// changes it: every pixel of a colour-mapped readout of a uniform image has the one value of one
// mapping.
TEST_F(FrameBufferConcurrencyTest, AReadoutFollowsOnePostProcessingWhileTheWindowChangesIt) {
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::Progressive);
    start(frameBuffer);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            frameBuffer.film().accumulate(Pixel(x, y), Rgb(0.2f, 0.2f, 0.2f), 1.f, 1.f, nullptr);
        }
    }
    PostProcessData dark = frameBuffer.getPostProcessData();
    dark.gamma = 1.f;
    PostProcessData const bright = frameBuffer.getPostProcessData();
    // Stopped and joined however the test ends.
    std::jthread const window([&](std::stop_token const& stop) {
        for (int change = 0; !stop.stop_requested(); ++change) {
            frameBuffer.setPostProcessData(change % 2 == 0 ? dark : bright);
        }
    });
    for (int readout = 0; readout < 200; ++readout) {
        Bitmap<RgbBytes, false> const preview = frameBuffer.getRegionPreview(-1, 1, 1, F::COLOR_MAPPED, Bucket());
        Bitmap<Rgb, false> const mapped = frameBuffer.getRegion(-1, F::COLOR_MAPPED, Bucket());
        int mixed = 0;
        for (std::int64_t i = 0; i < preview.pixelCount(); ++i) {
            mixed += preview[i].r != preview[0].r ? 1 : 0;
            mixed += mapped[i].r != mapped[0].r ? 1 : 0;
        }
        ASSERT_EQ(mixed, 0) << "readout " << readout;
    }
}

// The denoiser's image becomes visible whole: a readout that blends it in (the flag is set) reads
// its pixels, never the channel's earlier ones.
TEST_F(FrameBufferConcurrencyTest, TheDenoisedImageIsSeenWhole) {
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::Progressive);
    settings.setProperty(SettingId::DenoiseFilterType, Property::makeInt(int(DenoisingMode::Fireflies)));
    start(frameBuffer);
    Bitmap<Rgb, false> denoised(Pixel(WIDTH, HEIGHT));
    std::fill(denoised.data(), denoised.data() + denoised.pixelCount(), Rgb(0.75f, 0.75f, 0.75f));
    std::atomic<bool> stored{false};
    std::jthread const session([&] {
        EXPECT_TRUE(frameBuffer.setDenoised(denoised, Bucket(Pixel::ZERO, Pixel(WIDTH, HEIGHT))));
        stored.store(true);
    });
    // Until a readout blends the image in; at the latest, the first readout after the store does.
    bool seen = false;
    for (bool afterStore = false; !seen && !afterStore;) {
        afterStore = stored.load();
        Bitmap<Rgb, false> const blended = frameBuffer.getRegion(-1, F::DENOISE_BLEND, Bucket());
        seen = blended[0].r != 0.f;
        int old = 0;
        for (std::int64_t i = 0; seen && i < blended.pixelCount(); ++i) {
            old += blended[i].r != 0.75f ? 1 : 0;
        }
        ASSERT_EQ(old, 0);
    }
    EXPECT_TRUE(seen);
}

// Readouts take no lock: they read beside workers that add samples and splats, merges that add
// dumps and clears that empty buckets, and see only values the film held. Every sample and every
// merged pixel of the element's channel is (0.25, 0.5, 0.75), so each lane of it reads either
// that value or 0 (cleared); every value any readout gives is a number.
TEST_F(FrameBufferConcurrencyTest, ReadoutsBesideWorkersMergesAndClearsSeeOnlyValuesTheFilmHeld) {
    constexpr int READOUTS = 60;
    start(frameBuffer);
    start(scratch);
    FilmSamples scratchSamples(scratch);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            scratchSamples.add(Pixel(x, y), FilmSamples::Uniform{Rgb(0.25f, 0.5f, 0.75f)}, 1.f, 1.f);
        }
    }
    ExrBytes dump;
    ASSERT_TRUE(scratch.dumpExr(dump, {}, Bucket()));

    Workers workers(frameBuffer);
    std::atomic<bool> done{false};
    std::thread changes([&] {
        std::mt19937 random(11);
        for (int change = 0; !done.load(); ++change) {
            if (change % 3 == 0) {
                EXPECT_TRUE(frameBuffer.mergeExr(dump));
                continue;
            }
            int const x0 = int(random() % WIDTH);
            int const y0 = int(random() % HEIGHT);
            frameBuffer.clearFb(Bucket(Pixel(x0, y0), Pixel(WIDTH, HEIGHT)), change % 3 == 1);
        }
    });
    int const element = 0;
    int strange = 0;
    auto const isNumber = [](Rgb const& value) {
        return std::isfinite(value.r) && std::isfinite(value.g) && std::isfinite(value.b) && std::isfinite(value.w);
    };
    for (int readout = 0; readout < READOUTS; ++readout) {
        Bitmap<Rgb, false> const values = frameBuffer.getRegion(element, Flags<GetRegionFlags>(), Bucket());
        for (std::int64_t i = 0; i < values.pixelCount(); ++i) {
            strange += values[i].r == 0.f || values[i].r == 0.25f ? 0 : 1;
            strange += values[i].g == 0.f || values[i].g == 0.5f ? 0 : 1;
            strange += values[i].b == 0.f || values[i].b == 0.75f ? 0 : 1;
        }
        for (int const shown : {-1, -2}) {
            Bitmap<Rgb, false> const image =
                frameBuffer.getRegion(shown, F::ALPHA | F::COLOR_MAPPED | F::PARALLEL, Bucket());
            for (std::int64_t i = 0; i < image.pixelCount(); ++i) {
                strange += isNumber(image[i]) ? 0 : 1;
            }
        }
        Bitmap<RgbBytes, false> const preview = frameBuffer.getRegionPreview(-1, 2, 2, F::COLOR_MAPPED, Bucket());
        Pixel const probe(readout % WIDTH, readout % HEIGHT);
        strange += isNumber(frameBuffer.get(probe, -1, F::COLOR_MAPPED)) ? 0 : 1;
        strange += std::isfinite(frameBuffer.alphaAt(probe)) ? 0 : 1;
    }
    done.store(true);
    changes.join();
    workers.stop();
    EXPECT_EQ(strange, 0);
}

// The denoised flag lives with the pixels it describes, inside the write's hold: a clear (the
// window's erase) that comes while the denoiser's image is written waits for the write, and one
// that runs whole at the first moment after the write's hold has ended, before setDenoised returns,
// finds the flag set already. Either leaves no flag over the cleared channel, so that readouts
// blend no black image in, and the render's new samples show as they are.
TEST_F(FrameBufferConcurrencyTest, AClearDuringTheDenoisersWriteLeavesNoDenoisedImageShown) {
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::Progressive);
    settings.setProperty(SettingId::DenoiseFilterType, Property::makeInt(int(DenoisingMode::Fireflies)));
    Bucket const whole(Pixel::ZERO, Pixel(WIDTH, HEIGHT));
    enum class ClearAt { FIRST_PIXEL, HOLD_ENDED };
    // The denoiser's image, which starts the clear at the moment of the case.
    struct ClearedImage {
        FrameBuffer& frameBuffer;
        Bucket whole;
        ClearAt at;
        std::jthread& erase;
        int width() const { return WIDTH; }
        Rgb operator()(int const x, int const y) const {
            if (at == ClearAt::FIRST_PIXEL && x == 0 && y == 0) {
                // The clear waits for the write's hold, counted among the holds asked for (a
                // reading of the count: this thread holds the gate and may not try it).
                erase = std::jthread([this] { frameBuffer.clearFb(whole, false); });
                while (frameBuffer.film().gate().holdsWaiting() == 0) {
                    std::this_thread::yield();
                }
            }
            return Rgb(0.75f, 0.75f, 0.75f);
        }
        // The write's hold has ended and setDenoised has not returned: the clear runs whole here.
        void stored() const {
            if (at == ClearAt::HOLD_ENDED) {
                frameBuffer.clearFb(whole, false);
            }
        }
    };
    for (ClearAt const at : {ClearAt::FIRST_PIXEL, ClearAt::HOLD_ENDED}) {
        start(frameBuffer);
        // Joined however the case ends.
        std::jthread erase;
        EXPECT_TRUE(frameBuffer.setDenoised(ClearedImage{frameBuffer, whole, at, erase}, whole));
        if (erase.joinable()) {
            erase.join();
        }
        EXPECT_FALSE(frameBuffer.hasDenoised()) << int(at);
        // The render goes on: its new samples show as they are, no cleared denoised image over them.
        FilmSamples(frameBuffer).add(Pixel(1, 1), FilmSamples::Beauty{Rgb(0.5f, 0.5f, 0.5f)}, 1.f, 1.f);
        EXPECT_EQ(frameBuffer.get(Pixel(1, 1), -1, F::DENOISE_BLEND).r, 0.5f) << int(at);
    }
}

// A chunk that runs inside the wait of another chunk on the same thread takes the gate again
// while an exclusive hold waits for the first: the nested hold is granted at once. A lock that
// prefers writers would keep it behind the waiting hold, which waits for the outer hold.
TEST(AccumulationGateTest, ANestedSharedHoldWhileAnExclusiveHoldWaitsIsGrantedAtOnce) {
    AccumulationGate gate;
    std::atomic<bool> merged{false};
    std::jthread merge;
    {
        AccumulationGate::SharedHold const outer(gate);
        merge = std::jthread([&] {
            AccumulationGate::ExclusiveHold const exclusive(gate);
            merged.store(true);
        });
        // The exclusive hold waits, and new holds of other threads wait behind it. Read on another
        // thread: this one holds the gate.
        while (onAnotherThread([&gate] { return gate.admitsNewSharedHold(); })) {
            std::this_thread::yield();
        }
        {
            AccumulationGate::SharedHold const nested(gate);
            EXPECT_FALSE(merged.load());
        }
        EXPECT_FALSE(merged.load());
    }
    merge.join();
    EXPECT_TRUE(merged.load());
}

// A hold that would wait for a hold of its own thread is refused with the thread's name, whatever
// the build: an exclusive hold on a thread that holds the gate, a shared hold on a thread that
// holds it exclusively.
TEST(AccumulationGateTest, AHoldThatWouldWaitForItsOwnThreadIsRefusedNamingTheThread) {
    AccumulationGate gate;
    std::thread named([&gate] {
        Utils::setThreadName(String("gate checker"));
        {
            AccumulationGate::SharedHold const shared(gate);
            std::string const message = messageOf([&gate] { AccumulationGate::ExclusiveHold const again(gate); });
            EXPECT_NE(message.find("taken exclusive by 'gate checker' (thread "), std::string::npos) << message;
            EXPECT_NE(message.find("which holds it shared already"), std::string::npos) << message;
        }
        {
            AccumulationGate::ExclusiveHold const exclusive(gate);
            std::string const message = messageOf([&gate] { AccumulationGate::SharedHold const again(gate); });
            EXPECT_NE(message.find("taken shared by 'gate checker'"), std::string::npos) << message;
            EXPECT_NE(message.find("which holds it exclusively already"), std::string::npos) << message;
        }
        // Refused holds leave nothing behind: the gate is free for another thread.
    });
    named.join();
    EXPECT_TRUE(gate.admitsNewSharedHold());
    AccumulationGate::ExclusiveHold const exclusive(gate);
}

// The frame buffer's operations that need the accumulation to stand still refuse a thread that
// holds the gate for a chunk, instead of waiting for it for ever.
TEST_F(FrameBufferConcurrencyTest, AWorkerThatClearsInsideItsChunkIsRefused) {
    start(frameBuffer);
    Film::ChunkHold const gate = frameBuffer.film().holdForChunk();
    std::string const message = messageOf([this] { frameBuffer.clearFb(Bucket(Pixel::ZERO, Pixel(4, 4)), false); });
    EXPECT_NE(message.find("which holds it shared already"), std::string::npos) << message;
    std::string const started = messageOf([this] { frameBuffer.film().startFrame(); });
    EXPECT_NE(started.find("which holds it shared already"), std::string::npos) << started;
    // A dump reports its failure as false.
    ExrBytes bytes;
    EXPECT_FALSE(frameBuffer.dumpExr(bytes, {}, Bucket()));
}

} // namespace
