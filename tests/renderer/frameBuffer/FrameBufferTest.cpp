/*
 * Exercises the frame buffer from settings to readout: which channels a set of elements gets, how
 * samples and splats accumulate, what clearing and a second init keep, and how post-processing and
 * denoised pixels show in readouts. Settings have to be changed before init, which builds the
 * channels, the splatting plane and the colour mapping from them; samples then enter through
 * film() and are read back with pixel(), FilmProbe or get(). Sampled channels hold a weighted mean
 * with the summed weight in w, while alpha sums and splats have planes of their own. The fixture's
 * image has 40 x 30 = 1200 pixels.
 */
#include "renderer/frameBuffer/FrameBuffer.h"

#include "renderer/renderElements/VirtualElements.h"
#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/FilmSamples.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

// Compares within googletest's float tolerance of 4 units in the last place. Lane w is the pixel's
// summed weight, not a colour, so a test can tell a black pixel from one that never got a sample.
void expectPixel(Rgb const& actual, float const r, float const g, float const b, float const w) {
    EXPECT_FLOAT_EQ(actual.r, r);
    EXPECT_FLOAT_EQ(actual.g, g);
    EXPECT_FLOAT_EQ(actual.b, b);
    EXPECT_FLOAT_EQ(actual.w, w);
}

class FrameBufferTest : public FrameBufferFixture {
protected:
    // A result of the denoiser for pixel (0, 0), which readouts then blend in; the frame needs a
    // Denoised channel.
    void denoise() {
        Bitmap<Rgb, false> image(Pixel(1, 1));
        image(0, 0) = Rgb(0.5f, 0.5f, 0.5f);
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(frameBuffer.setDenoised(image, Bucket(Pixel::ZERO, Pixel(1, 1))));
        ASSERT_TRUE(frameBuffer.hasDenoised());
    }
};

TEST_F(FrameBufferTest, StartsEmptyWithDefaultPostProcessing) {
    EXPECT_EQ(frameBuffer.getImageSize(), Pixel::ZERO);
    EXPECT_EQ(FilmProbe::channelCount(frameBuffer), 0);
    EXPECT_EQ(frameBuffer.getNumElements(), 0);
    EXPECT_EQ(frameBuffer.getPostProcessData().gamma, 2.2f);
    // There is no colour table before the first init, so code that reads it has to expect null
    // until then.
    EXPECT_TRUE(!frameBuffer.postProcessing().current()->colorLut);
    EXPECT_FALSE(frameBuffer.postProcessing().renderStampShown.load());
    EXPECT_EQ(frameBuffer.layout().denoisedChannel(), -1);
}

TEST_F(FrameBufferTest, ChannelsFollowSettingsAndElements) {
    struct Case {
        char const* name;
        bool adaptivity;
        int filterType;
        std::vector<std::pair<char const*, char const*>> users;
        Strings channels;
        // Entry 0 belongs to the beauty and entry i + 1 to element i, with the host's elements
        // before the internal ones. A negative entry marks an element without a channel of its
        // own. In "fireflies", {0, -3, 1, -4, 2} reads: beauty in channel 0, RenderStamp without
        // one, SqrBeauty in channel 1, the internal sampling focus without one, Denoised in
        // channel 2.
        Ints map;
        // The channel that takes the denoiser's result, or -1 without one. A Denoised element from
        // the host serves as well as the internal one, as the last case shows.
        int denoised;
    };
    std::vector<Case> const cases = {
        {"full denoising",
         false,
         2,
         {},
         {"BEAUTY", "SqrBeauty", "VisibleDiffuse", "SqrVisibleDiffuse", "VisibleNormals", "SqrVisibleNormals", "Hybrid",
          "SqrHybrid", "Denoised"},
         {0, 1, -4, 2, 3, 4, 5, 6, 7, 8},
         8},
        {"host elements only",
         false,
         0,
         {{"Alpha", "myAlpha"}, {"VirtualBeauty", "vb"}},
         {"BEAUTY", "myAlpha"},
         {0, 1, -2},
         -1},
        {"adaptivity only", true, 0, {}, {"BEAUTY", "SqrBeauty"}, {0, 1, -4}, -1},
        {"fireflies", false, 1, {{"RenderStamp", "stamp"}}, {"BEAUTY", "SqrBeauty", "Denoised"}, {0, -3, 1, -4, 2}, 2},
        {"host Denoised", false, 0, {{"Denoised", "den"}}, {"BEAUTY", "den"}, {0, 1}, 1},
    };
    for (Case const& c : cases) {
        settings.setValue<SettingId::AdaptivityEnable>(c.adaptivity);
        settings.setProperty(SettingId::DenoiseFilterType, Property::makeInt(c.filterType));
        std::vector<SharedPtr<IRenderElement>> users;
        for (auto const& [type, name] : c.users) {
            users.push_back(element(type, name));
        }
        // The same frame buffer runs through all the cases, so each init also has to drop the
        // channels and internal elements of the case before it.
        init(users);
        EXPECT_EQ(channelNames(), c.channels) << c.name;
        EXPECT_EQ(channelMap(), c.map) << c.name;
        EXPECT_EQ(frameBuffer.layout().denoisedChannel(), c.denoised) << c.name;
        EXPECT_EQ(frameBuffer.layout().channel(0).elementIndex, -666) << c.name;
        EXPECT_EQ(frameBuffer.getNumElements(), int(c.users.size())) << c.name;
        EXPECT_EQ(frameBuffer.layout().allElements().size(), int(c.map.size()) - 1) << c.name;
        // Starts at 1 because the beauty's element index stands for no element of the list. For
        // the other channels, going from channel to element and back through the map has to end at
        // the same channel.
        for (int ch = 1; ch < frameBuffer.layout().channelCount(); ++ch) {
            EXPECT_EQ(frameBuffer.layout().channelMapEntry(frameBuffer.layout().channel(ch).elementIndex), ch)
                << c.name;
            EXPECT_EQ(FilmProbe::channel(frameBuffer, ch).size(), Pixel(40, 30)) << c.name;
        }
    }
}

// An image whose frame buffer cannot fit in the computer's memory is refused with the size it
// needs, before anything is allocated.
TEST_F(FrameBufferTest, AnImageLargerThanMemoryIsRefusedWithItsSize) {
    init();
    // 10^14 pixels, a count far beyond 32 bits. The expected 3433227539 MB, at 1048576 bytes each,
    // come to 36 bytes a pixel, so an overflow in the size computation would show in the message.
    setImageSize(10000000, 10000000);
    std::string const message = messageOf([&] { init(); });
    // The compared text stops before the memory of this computer, which differs from one machine
    // to the next.
    EXPECT_NE(message.find("The image of 10000000 x 10000000 pixels with 1 channel(s) needs 3433227539 MB for its "
                           "frame buffer; this computer has "),
              std::string::npos)
        << message;
}

TEST_F(FrameBufferTest, InternalSamplingFocusDoesNotDivideByPasses) {
    settings.setValue<SettingId::AdaptivityEnable>(true);
    init();
    // Adaptivity adds two internal elements, the squared beauty first and the sampling focus
    // second, which is why the cast below takes index 1.
    ASSERT_EQ(frameBuffer.layout().internals().size(), 2);
    auto const* const focus =
        dynamic_cast<SamplingFocusElement const*>(frameBuffer.layout().internals()[1].get());
    ASSERT_NE(focus, nullptr);
    // Unlike this internal element, a sampling focus made by the host does divide by the passes;
    // SamplingFocusMultiplierDividesByPasses covers that one.
    EXPECT_FALSE(focus->getDivideByPasses());
}

TEST_F(FrameBufferTest, AccumulatesWeightedMeans) {
    init({element("Alpha", "a"), element("VirtualBeauty", "vb"), element("Albedo", "alb")});
    // Two of the three elements get a channel next to the beauty: Alpha has channel 1 and Albedo
    // channel 2, while VirtualBeauty has none. The values below go by element, not by channel, so
    // Albedo's is values[2]; the 9s would turn up in a channel if the two were mixed up.
    ASSERT_EQ(FilmProbe::channelCount(frameBuffer), 3);
    // One value per element of the list: Alpha, VirtualBeauty (never read), Albedo.
    Rgb values[3] = {Rgb(1.f, 1.f, 1.f), Rgb(9.f, 9.f, 9.f), Rgb(0.5f, 0.5f, 0.5f)};
    values[0].w = 1.f;
    values[2].w = 0.f;
    Iterator<Rgb const> const entries(values);
    frameBuffer.film().accumulate(Pixel(3, 4), Rgb(0.2f, 0.4f, 0.6f), 1.f, 1.f, &entries);
    // Without entries only the beauty and the alpha take the sample, so channel 1 stays at weight
    // 1 below. The beauty becomes (0.2 + 0.6) / 2 = 0.4 in red at weight 2, while alpha is a plain
    // sum, 1 + 0.5 = 1.5.
    frameBuffer.film().accumulate(Pixel(3, 4), Rgb(0.6f, 0.4f, 0.2f), 0.5f, 1.f, nullptr);
    expectPixel(pixel(0, 3, 4), 0.4f, 0.4f, 0.4f, 2.f);
    expectPixel(pixel(1, 3, 4), 1.f, 1.f, 1.f, 1.f);
    // Lane 3 of 0 carries no value.
    expectPixel(pixel(2, 3, 4), 0.f, 0.f, 0.f, 0.f);
    EXPECT_FLOAT_EQ(FilmProbe::alphaSums(frameBuffer)(3, 4), 1.5f);
    // Neighbours untouched.
    expectPixel(pixel(0, 4, 4), 0.f, 0.f, 0.f, 0.f);
    expectPixel(pixel(0, 3, 3), 0.f, 0.f, 0.f, 0.f);

    // A w that is not a number counts as no value, just as 0 does: the beauty's weight grows from
    // 2 to 4, but Alpha keeps its mean and its weight of 1.
    values[0].w = std::numeric_limits<float>::quiet_NaN();
    frameBuffer.film().accumulate(Pixel(3, 4), Rgb(0.4f, 0.4f, 0.4f), 1.f, 2.f, &entries);
    expectPixel(pixel(0, 3, 4), 0.4f, 0.4f, 0.4f, 4.f);
    expectPixel(pixel(1, 3, 4), 1.f, 1.f, 1.f, 1.f);
}

// A sample no light should give (not a number, infinite, or near the float range) would turn its
// pixel, and every readout and second moment of it, into not-a-number or infinity: it enters the
// frame within the range instead, and the frame buffer counts it.
TEST_F(FrameBufferTest, SamplesBeyondTheFramesRangeAreBroughtIntoItAndCounted) {
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::LightTracer); // splatting on
    init({element("Albedo", "alb")});
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    struct Case {
        Rgb sample;
        // Lanes are repaired one by one: not-a-number becomes 0, and anything beyond the bound,
        // finite or not, becomes the bound with its sign. A value exactly at the bound is within
        // range and not counted.
        Rgb kept;
        bool counted;
    };
    Case const cases[] = {
        {Rgb(nan, 1.f, 2.f), Rgb(0.f, 1.f, 2.f), true},
        {Rgb(inf, -inf, 3e38f), Rgb(MAX_SAMPLE_VALUE, -MAX_SAMPLE_VALUE, MAX_SAMPLE_VALUE), true},
        {Rgb(MAX_SAMPLE_VALUE, -MAX_SAMPLE_VALUE, 0.5f), Rgb(MAX_SAMPLE_VALUE, -MAX_SAMPLE_VALUE, 0.5f), false},
    };
    // Each case gets a pixel of its own, so the kept value is also the mean and the weight is 1.
    int x = 0;
    for (Case const& c : cases) {
        Rgb values[1] = {c.sample};
        values[0].w = 1.f;
        Iterator<Rgb const> const entries(values);
        frameBuffer.film().accumulate(Pixel(x, 0), c.sample, 1.f, 1.f, &entries);
        // The beauty and the element are each counted.
        EXPECT_EQ(frameBuffer.film().takeOutOfRangeCount(), c.counted ? 2u : 0u) << x;
        for (int channel = 0; channel < 2; ++channel) {
            expectPixel(pixel(channel, x, 0), c.kept.r, c.kept.g, c.kept.b, 1.f);
        }
        frameBuffer.film().addSplat(frameBuffer.film().splatIndex(Pixel(x, 0)), c.sample);
        Rgb const& splat = FilmProbe::splats(frameBuffer)(x, 0);
        EXPECT_EQ(frameBuffer.film().takeOutOfRangeCount(), c.counted ? 1u : 0u) << x;
        EXPECT_EQ(splat.r, c.kept.r);
        EXPECT_EQ(splat.b, c.kept.b);
        ++x;
    }
    // A second sample into a pixel at the bound keeps its mean finite.
    frameBuffer.film().accumulate(Pixel(1, 0), Rgb(inf, -inf, inf), 1.f, 1.f, nullptr);
    expectPixel(pixel(0, 1, 0), MAX_SAMPLE_VALUE, -MAX_SAMPLE_VALUE, MAX_SAMPLE_VALUE, 2.f);

    // An alpha that is not finite adds nothing and is counted.
    frameBuffer.film().takeOutOfRangeCount();
    frameBuffer.film().accumulate(Pixel(5, 5), Rgb(), nan, 1.f, nullptr);
    frameBuffer.film().accumulate(Pixel(5, 5), Rgb(), 0.5f, 1.f, nullptr);
    EXPECT_EQ(FilmProbe::alphaSums(frameBuffer)(5, 5), 0.5f);
    EXPECT_EQ(frameBuffer.film().takeOutOfRangeCount(), 1u);
}

TEST_F(FrameBufferTest, ZeroWeightIntoEmptyPixelChangesNothing) {
    init();
    // With no weight before and none added, a mean taken over the total would be 0 / 0. The pixel
    // has to stay at zero instead, and the alpha of 1 must not enter its sum either.
    frameBuffer.film().accumulate(Pixel(0, 0), Rgb(0.2f, 0.4f, 0.6f), 1.f, 0.f, nullptr);
    expectPixel(pixel(0, 0, 0), 0.f, 0.f, 0.f, 0.f);
    EXPECT_EQ(FilmProbe::alphaSums(frameBuffer)(0, 0), 0.f);
    // Into a pixel with weight it keeps the mean.
    frameBuffer.film().accumulate(Pixel(0, 0), Rgb(0.2f, 0.4f, 0.6f), 1.f, 1.f, nullptr);
    frameBuffer.film().accumulate(Pixel(0, 0), Rgb(5.f, 5.f, 5.f), 1.f, 0.f, nullptr);
    expectPixel(pixel(0, 0, 0), 0.2f, 0.4f, 0.6f, 1.f);
}

TEST_F(FrameBufferTest, ClearKeepingColoursZeroesWeightsOnly) {
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::LightTracer); // splatting on
    init({element("Alpha", "a"), element("Denoised", "den")});
    // The Alpha element's value; the Denoised element takes none from samples.
    Rgb values[2] = {Rgb(0.7f, 0.7f, 0.7f), Rgb()};
    values[0].w = 1.f;
    Iterator<Rgb const> const entries(values);
    for (int const y : {1, 2, 3}) {
        frameBuffer.film().accumulate(Pixel(2, y), Rgb(0.2f, 0.4f, 0.6f), 1.f, 1.f, &entries);
    }
    // Traces 400 paths, with a splat of 1 in column 2 of rows 1 to 3, the same pixels that were
    // sampled above.
    FilmSamples::trace(frameBuffer, 400,
                     [](Pixel const p) { return p.x == 2 && p.y >= 1 && p.y <= 3 ? Rgb(1.f, 1.f, 1.f) : Rgb(); });
    denoise();

    // The bucket's end is exclusive, so this clears row 2 alone. Keeping the colours applies to
    // the channels only: the row's weights, alpha sums, splats and path count all go to 0.
    frameBuffer.clearFb(Bucket(Pixel(0, 2), Pixel(40, 3)), true);
    expectPixel(pixel(0, 2, 2), 0.2f, 0.4f, 0.6f, 0.f);
    expectPixel(pixel(1, 2, 2), 0.7f, 0.7f, 0.7f, 0.f);
    expectPixel(pixel(0, 2, 1), 0.2f, 0.4f, 0.6f, 1.f);
    EXPECT_EQ(FilmProbe::alphaSums(frameBuffer)(2, 2), 0.f);
    EXPECT_EQ(FilmProbe::alphaSums(frameBuffer)(2, 3), 1.f);
    expectPixel(FilmProbe::splats(frameBuffer)(2, 2), 0.f, 0.f, 0.f, 0.f);
    EXPECT_EQ(FilmProbe::splats(frameBuffer)(2, 3).r, 1.f);
    // The cleared row counts no path; the others keep theirs.
    EXPECT_EQ(frameBuffer.film().splatPaths(2), 0);
    EXPECT_EQ(frameBuffer.film().splatWeight(2), 0.f);
    EXPECT_EQ(frameBuffer.film().splatPaths(3), 400);
    // 1200 pixels over 400 paths give 3.
    EXPECT_EQ(frameBuffer.film().splatWeight(3), 3.f);
    // The denoised result is dropped for the whole frame, although its only pixel, (0, 0), lies
    // outside the cleared row.
    EXPECT_FALSE(frameBuffer.hasDenoised());
    // The next sample replaces the kept mean.
    frameBuffer.film().accumulate(Pixel(2, 2), Rgb(0.9f, 0.9f, 0.9f), 1.f, 1.f, nullptr);
    expectPixel(pixel(0, 2, 2), 0.9f, 0.9f, 0.9f, 1.f);

    frameBuffer.clearFb(Bucket(Pixel(0, 0), Pixel(40, 30)), false);
    expectPixel(pixel(0, 2, 1), 0.f, 0.f, 0.f, 0.f);
    expectPixel(pixel(1, 2, 3), 0.f, 0.f, 0.f, 0.f);
}

// Each row of the splatting plane counts the engine's paths since the row's last clear; a new
// frame of the engine starts every row's count of them at 0 again. The weight of a row's splats
// is the image's pixel count over its paths, as the engines have always computed it.
TEST_F(FrameBufferTest, SplatRowsCountTheEnginesPathsSinceTheirClear) {
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::LightTracer);
    init();
    auto const trace = [this](int const paths) {
        for (int p = 0; p < paths; ++p) {
            frameBuffer.film().countSplatPaths(1);
        }
    };
    frameBuffer.film().startFrame();
    trace(700);
    // Rows 10 to 19 forget the 700 paths so far and end with 1200, while the other rows reach 700
    // + 1200 = 1900. The engine's own total, localSplatPaths, is not touched by a clear.
    frameBuffer.clearFb(Bucket(Pixel(0, 10), Pixel(40, 20)), true);
    trace(1200);
    EXPECT_EQ(frameBuffer.film().localSplatPaths(), 1900);
    struct Case {
        int row;
        std::int64_t paths;
    };
    for (Case const c : {Case{0, 1900}, Case{9, 1900}, Case{10, 1200}, Case{19, 1200}, Case{20, 1900}}) {
        EXPECT_EQ(frameBuffer.film().splatPaths(c.row), c.paths) << c.row;
        // Rows with 1200 paths weigh 1200 / 1200 = 1, and rows with 1900 about 0.63, which makes
        // up for the different numbers of paths behind their splats.
        EXPECT_EQ(frameBuffer.film().splatWeight(c.row), float(1200. / double(c.paths))) << c.row;
    }
    // 3 paths over 1200 pixels: the float nearest 400, computed in double.
    frameBuffer.film().startFrame();
    trace(3);
    EXPECT_EQ(frameBuffer.film().splatPaths(15), 3);
    EXPECT_EQ(frameBuffer.film().splatWeight(0), 400.f);
    frameBuffer.film().startFrame();
    // A row without paths weighs 0, so the division by its path count must not be made.
    EXPECT_EQ(frameBuffer.film().splatWeight(0), 0.f);
}

TEST_F(FrameBufferTest, ClearOfAnEmptyBucketChangesNoPixel) {
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::LightTracer);
    init({element("Denoised", "den")});
    frameBuffer.film().accumulate(Pixel(0, 0), Rgb(0.2f, 0.4f, 0.6f), 1.f, 1.f, nullptr);
    FilmSamples::trace(frameBuffer, 600);
    denoise();
    // An empty bucket means no pixel here, not the whole image: samples, denoised pixel and path
    // counts stay. The denoised flag still falls, so hasDenoised() can be false while the channel
    // holds 0.5.
    frameBuffer.clearFb(Bucket(Pixel(0, 0), Pixel(0, 0)), false);
    expectPixel(pixel(0, 0, 0), 0.2f, 0.4f, 0.6f, 1.f);
    expectPixel(pixel(1, 0, 0), 0.5f, 0.5f, 0.5f, 0.f);
    EXPECT_FALSE(frameBuffer.hasDenoised());
    EXPECT_EQ(frameBuffer.film().splatPaths(0), 600);
}

TEST_F(FrameBufferTest, InitAgainKeepsTheImageUnlessTheSizeChanges) {
    init({element("Alpha", "a")});
    frameBuffer.film().accumulate(Pixel(1, 1), Rgb(0.2f, 0.4f, 0.6f), 1.f, 1.f, nullptr);
    // The address is remembered to tell storage that was kept from storage that was allocated anew
    // with equal contents.
    Rgb const* const storage = FilmProbe::channel(frameBuffer, 0).data();
    init({element("Alpha", "a")});
    EXPECT_EQ(FilmProbe::channel(frameBuffer, 0).data(), storage);
    expectPixel(pixel(0, 1, 1), 0.2f, 0.4f, 0.6f, 1.f);
    EXPECT_EQ(FilmProbe::alphaSums(frameBuffer)(1, 1), 1.f);

    // 30 x 40 and 40 x 30 are both 1200 pixels, so only the shape differs. Reusing the storage
    // without clearing it would leave the old image's samples in the new one.
    setImageSize(30, 40); // same pixel count: storage reused, cleared
    init({element("Alpha", "a")});
    EXPECT_EQ(frameBuffer.getImageSize(), Pixel(30, 40));
    EXPECT_EQ(FilmProbe::channel(frameBuffer, 0).data(), storage);
    expectPixel(pixel(0, 1, 1), 0.f, 0.f, 0.f, 0.f);
    EXPECT_EQ(FilmProbe::alphaSums(frameBuffer)(1, 1), 0.f);
}

TEST_F(FrameBufferTest, SplattingPlaneFollowsTheEngine) {
    struct Case {
        int engine;
        int vcmMode;
        bool splatting;
    };
    // Engine 3 splats depending on its mode: 1, 4 and 5 do, 0 and 2 do not. Engine 2 does not
    // splat even in mode 4. The splatting cases come first, so the later ones also check that an
    // existing plane is given up and shrinks to 0 x 0.
    for (Case const c : {Case{1, 4, true}, Case{3, 1, true}, Case{3, 4, true}, Case{3, 5, true}, Case{3, 2, false},
                         Case{3, 0, false}, Case{2, 4, false}}) {
        settings.setProperty(SettingId::ShadingRenderEngine, Property::makeInt(c.engine));
        settings.setProperty(SettingId::GiVcmMode, Property::makeInt(c.vcmMode));
        init();
        EXPECT_EQ(frameBuffer.film().splatting(), c.splatting) << c.engine << " " << c.vcmMode;
        EXPECT_EQ(FilmProbe::splats(frameBuffer).size(), c.splatting ? Pixel(40, 30) : Pixel(0, 0))
            << c.engine << " " << c.vcmMode;
    }
}

TEST_F(FrameBufferTest, PostProcessDataRebuildsTheTableOnlyWhenTheMappingChanges) {
    init();
    auto const lut = [this] { return frameBuffer.postProcessing().current()->colorLut; };
    ASSERT_TRUE(lut());
    // Holding the table keeps its address from being reused, so the pointer comparison below
    // really proves that no new table was built.
    SharedPtr<ColorLut const> const defaultLut = lut();
    float const defaultEntry = lut()->entry(2000);
    PostProcessData data = frameBuffer.getPostProcessData();
    // The call returns whether anything changed. The blend amount counts as a change but is no
    // part of the colour mapping, so the table stays the same object; gamma is, so it brings a new
    // table.
    EXPECT_FALSE(frameBuffer.setPostProcessData(data));
    data.denoiseBlendAmount = 0.5f;
    EXPECT_TRUE(frameBuffer.setPostProcessData(data));
    EXPECT_EQ(frameBuffer.getPostProcessData().denoiseBlendAmount, 0.5f);
    EXPECT_FALSE(frameBuffer.setPostProcessData(data));
    EXPECT_EQ(lut(), defaultLut);
    data.gamma = 1.f;
    EXPECT_TRUE(frameBuffer.setPostProcessData(data));
    EXPECT_EQ(frameBuffer.postProcessing().current()->colorMapping.invGamma, 1.f);
    EXPECT_NE(lut()->entry(2000), defaultEntry);
    // With gamma 1 the entry is its own input, so entry 2000 stands for an input of 0.25.
    EXPECT_FLOAT_EQ(lut()->entry(2000), 0.25f);
    // Contrast counts only while enabled; a different slope then matters.
    data.contrast = 2.f;
    EXPECT_TRUE(frameBuffer.setPostProcessData(data));
    data.contrast = 3.f;
    EXPECT_TRUE(frameBuffer.setPostProcessData(data));
}

TEST_F(FrameBufferTest, InitRebuildsTheMappingFromTheSettings) {
    init();
    PostProcessData data = frameBuffer.getPostProcessData();
    data.gamma = 1.f;
    frameBuffer.setPostProcessData(data);
    // The stamp is switched on so that the second init has something to undo: it hides the stamp
    // and replaces the gamma of 1 set above with the one from the settings.
    frameBuffer.updateRenderStamp(String("stamp"), true);
    ASSERT_TRUE(frameBuffer.postProcessing().renderStampShown.load());
    init();
    EXPECT_EQ(frameBuffer.getPostProcessData().gamma, 2.2f);
    // The input of entry 2000 is 0.25, and 0.25 to the power 1 / 2.2 is about 0.53252.
    EXPECT_FLOAT_EQ(frameBuffer.postProcessing().current()->colorLut->entry(2000), 0.5325205f);
    EXPECT_FALSE(frameBuffer.postProcessing().renderStampShown.load());
}

TEST_F(FrameBufferTest, HostFacingAccessors) {
    init({element("Alpha", "myAlpha"), element("Components", "light")});
    // Index -2 is the frame's own alpha and -1 the beauty; the host's elements count from 0. The
    // host's element is called "myAlpha", so the plain "Alpha" cannot come from it. Neither alpha
    // is colour mapped, while the beauty and the light component are.
    EXPECT_EQ(frameBuffer.getElementName(-2), String("Alpha"));
    EXPECT_EQ(frameBuffer.getElementName(-1), String("BEAUTY"));
    EXPECT_EQ(frameBuffer.getElementName(1), String("light"));
    EXPECT_TRUE(frameBuffer.isColorMapped(-1));
    EXPECT_FALSE(frameBuffer.isColorMapped(-2));
    EXPECT_FALSE(frameBuffer.isColorMapped(0));
    EXPECT_TRUE(frameBuffer.isColorMapped(1));
}

TEST_F(FrameBufferTest, SamplingFocusMultiplierDividesByPasses) {
    RenderElementData data;
    data.typeName = "SamplingFocus";
    data.name = "focus";
    data.multiplier = 5.f;
    // The denoiser's channel, which the VirtualBeauty element blends in by its own parameter.
    settings.setProperty(SettingId::DenoiseFilterType, Property::makeInt(int(DenoisingMode::Fireflies)));
    init({createRenderElement(data), element("VirtualBeauty", "vb")});
    // The focus element reads its multiplier times the beauty's weight, 1.
    frameBuffer.film().accumulate(Pixel(0, 0), Rgb(0.2f, 0.2f, 0.2f), 1.f, 1.f, nullptr);
    // 5 x 1 = 5 with no pass counted yet. After 9 passes the same pixel reads 5 / (9 + 1) = 0.5,
    // so the divisor is the passes plus one and never 0 at the start.
    EXPECT_EQ(frameBuffer.get(Pixel(0, 0), 0, Flags<GetRegionFlags>()).r, 5.f);
    stats.add(Statistic::PASSES, -1, 9);
    EXPECT_EQ(frameBuffer.get(Pixel(0, 0), 0, Flags<GetRegionFlags>()).r, 0.5f);
    // A blend parameter of 1 shows the denoised pixel alone.
    Bitmap<Rgb, false> denoised(Pixel(40, 30));
    std::fill(denoised.data(), denoised.data() + denoised.pixelCount(), Rgb(0.7f, 0.7f, 0.7f));
    ASSERT_TRUE(frameBuffer.setDenoised(denoised, Bucket(Pixel::ZERO, Pixel(40, 30))));
    // The beauty holds 0.2 in this pixel, so exactly 0.7 means that none of it is left in the
    // blend.
    EXPECT_EQ(frameBuffer.get(Pixel(0, 0), 1, GetRegionFlags::DENOISE_BLEND).r, 0.7f);
}

TEST_F(FrameBufferTest, RamUsageCountsChannelsAndPlanes) {
    init({element("Alpha", "a")});
    std::uint64_t const pixels = 40 * 30;
    // Two channels, the beauty and Alpha, take 16 bytes a pixel each, and the alpha sums take 4
    // more: 36 x 1200 = 43200 bytes besides the objects themselves. With splatting on, a plane of
    // 16 bytes a pixel adds 19200.
    EXPECT_EQ(frameBuffer.getRamUsage(), sizeof(FrameBuffer) + 2 * (sizeof(FbChannel) + 16 * pixels) + 4 * pixels);
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::LightTracer);
    init({element("Alpha", "a")});
    EXPECT_EQ(frameBuffer.getRamUsage(),
              sizeof(FrameBuffer) + 2 * (sizeof(FbChannel) + 16 * pixels) + 4 * pixels + 16 * pixels);
}

} // namespace
