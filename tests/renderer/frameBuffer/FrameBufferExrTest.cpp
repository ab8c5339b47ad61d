#include "renderer/frameBuffer/ExrMemoryStreams.h"
#include "renderer/frameBuffer/FbExrNames.h"
#include "renderer/frameBuffer/FilmExrDump.h"
#include "renderer/frameBuffer/FrameLayout.h"
#include "tests/renderer/frameBuffer/FrameBufferExrFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/FilmSamples.h"
#include "tests/support/FolderTree.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <OpenEXR/Iex.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

class FrameBufferExrTest : public FrameBufferExrFixture {};

// Every channel and plane of two frame buffers hold the same bits, and their rows count the same
// light paths.
void expectSameContent(FrameBuffer const& a, FrameBuffer const& b) {
    ASSERT_EQ(FilmProbe::channelCount(a), FilmProbe::channelCount(b));
    for (int c = 0; c < FilmProbe::channelCount(a); ++c) {
        for (std::int64_t i = 0; i < FilmProbe::channel(a, c).pixelCount(); ++i) {
            Rgb const& p = FilmProbe::channel(a, c)[i];
            Rgb const& q = FilmProbe::channel(b, c)[i];
            ASSERT_TRUE(sameBits(p.r, q.r) && sameBits(p.g, q.g) && sameBits(p.b, q.b) && sameBits(p.w, q.w))
                << "channel " << c << " pixel " << i;
        }
    }
    for (std::int64_t i = 0; i < FilmProbe::alphaSums(a).pixelCount(); ++i) {
        ASSERT_TRUE(sameBits(FilmProbe::alphaSums(a)[i], FilmProbe::alphaSums(b)[i])) << "alpha " << i;
    }
    for (std::int64_t i = 0; i < FilmProbe::splats(a).pixelCount(); ++i) {
        ASSERT_TRUE(sameBits(FilmProbe::splats(a)[i].r, FilmProbe::splats(b)[i].r)) << "splat " << i;
    }
    for (int y = 0; y < a.getImageSize().y; ++y) {
        ASSERT_EQ(a.film().splatPaths(y), b.film().splatPaths(y)) << "row " << y;
    }
}

TEST_F(FrameBufferExrTest, AWholeImageStartsWithTheLastRow) {
    setImageSize(640, 480);
    init();
    fill(frameBuffer);
    ExrImage const image = readExrImage(dump(frameBuffer));
    EXPECT_EQ(image.header.displayWindow(), Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(639, 479)));
    EXPECT_EQ(image.header.dataWindow(), Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(639, 479)));
    EXPECT_EQ(image.header.compression(), Imf::ZIP_COMPRESSION);
    for (int const x : {0, 5, 639}) {
        EXPECT_EQ(image.value("R", x, 0), pixel(0, x, 479).r);
        EXPECT_EQ(image.value("G", x, 0), pixel(0, x, 479).g);
        EXPECT_EQ(image.value("G", x, 479), pixel(0, x, 0).g);
        EXPECT_EQ(image.value(WEIGHTS_CHANNEL_NAME, x, 479), pixel(0, x, 0).w);
    }
    // The alpha is the sum over the weight; a pixel without samples divides by 1e-6.
    EXPECT_FLOAT_EQ(image.value("A", 1, 479), 0.75f);
    ASSERT_EQ(pixel(0, 3, 0).w, 0.f);
    EXPECT_EQ(image.value("A", 3, 479), 0.f);
}

TEST_F(FrameBufferExrTest, AStripMergesBackOntoItsOwnRows) {
    setImageSize(640, 480);
    init();
    fill(frameBuffer);
    ExrBytes const strip = dump(frameBuffer, Bucket(Pixel(0, 100), Pixel(640, 110)));
    ExrImage const image = readExrImage(strip);
    EXPECT_EQ(image.header.dataWindow(), Imath::Box2i(Imath::V2i(0, 100), Imath::V2i(639, 109)));
    EXPECT_EQ(image.value("G", 7, 100), pixel(0, 7, 109).g);
    EXPECT_EQ(image.value("G", 7, 109), pixel(0, 7, 100).g);

    FrameBuffer& target = fresh();
    ASSERT_TRUE(target.accumulateFromExr(strip).hasValue());
    for (int y : {99, 100, 105, 109, 110}) {
        bool const inside = y >= 100 && y < 110;
        EXPECT_EQ(FilmProbe::channel(target, 0)(9, y).g, inside ? pixel(0, 9, y).g : 0.f) << y;
        EXPECT_EQ(FilmProbe::channel(target, 0)(9, y).w, inside ? pixel(0, 9, y).w : 0.f) << y;
    }
}

// A dump of an image larger than a strip's memory (8 MiB) is copied and written strip by strip:
// merged into an empty frame it gives every channel, alpha sum, splat and row's light paths
// exactly, across the strips' seams and the last, shorter strip.
TEST_F(FrameBufferExrTest, AWholeImageLargerThanAStripMergesBackExactly) {
    // 36 bytes a pixel (the beauty, the alpha sum, the splats): 224 rows a strip, three strips.
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::LightTracer);
    setImageSize(1024, 500);
    init();
    fill(frameBuffer);
    ASSERT_TRUE(frameBuffer.film().splatting());
    FrameBuffer& target = fresh();
    ASSERT_TRUE(target.mergeExr(dump(frameBuffer)));
    expectSameContent(frameBuffer, target);
}

// A slave's band is taken from the frame its dumper chose it in: once the frame is set up anew
// (a new layout, even of the same size, whose film keeps the samples), the band is refused,
// nothing is written and the film keeps what it held; a band of the new frame is taken.
TEST_F(FrameBufferExrTest, ABandOfAFrameSetUpAnewIsRefusedAndTakesNothing) {
    init();
    fill(frameBuffer);
    SharedPtr<FrameLayout const> const chosen = frameBuffer.film().currentLayout();
    init();
    Bucket const band(Pixel(0, 4), Pixel(40, 8));
    ExrBytes bytes;
    EXPECT_EQ(frameBuffer.dumpAndClear(bytes, IFrameBuffer::ExrStats(), band, chosen),
              FrameBuffer::BandDump::SET_UP_ANEW);
    EXPECT_EQ(bytes.size(), 0);
    EXPECT_EQ(pixel(0, 1, 5).w, float(1 + (1 + 5) % 3));
    EXPECT_EQ(frameBuffer.dumpAndClear(bytes, IFrameBuffer::ExrStats(), band, frameBuffer.film().currentLayout()),
              FrameBuffer::BandDump::WRITTEN);
    EXPECT_GT(bytes.size(), 0);
    EXPECT_EQ(pixel(0, 1, 5).w, 0.f);
}

// A window whose block of 16 lines is larger than OpenEXR keeps in 32 bits breaks the encoder, so
// its writer refuses it as it is made, naming the block's size. A beauty-only frame's file has five
// float channels (alpha, weight, colour): 320 bytes a column of a block, so 6,710,887 columns are one
// too many. A narrower window of that image is written.
TEST_F(FrameBufferExrTest, AWindowWhoseBlockOutgrowsTheFileIsRefusedBeforeItIsEncoded) {
    constexpr int WIDTH = 6710887;
    constexpr int BLOCK_LINES = 16;
    setImageSize(WIDTH, BLOCK_LINES);
    // The layout refuses a frame larger than this computer's memory; no film of it is made here.
    SharedPtr<FrameLayout const> layout;
    try {
        layout = makeSharedPtr<FrameLayout>(settings, Stack<SharedPtr<IRenderElement>>());
    } catch (Exception const& tooLarge) {
        GTEST_SKIP() << tooLarge.what();
    }
    struct Case {
        char const* name;
        Bucket window;
        std::string refusal;
    };
    Case const cases[] = {
        {"the whole image", Bucket(Pixel::ZERO, Pixel(WIDTH, BLOCK_LINES)),
         "an EXR block of 16 lines holds no more than 2147483647 bytes; this image's are 2147483840 (6710887 x 16 "
         "pixels)"},
        {"a window of its columns", Bucket(Pixel(WIDTH - 64, 0), Pixel(WIDTH, BLOCK_LINES)), "<no exception>"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        ExrBytes bytes;
        MyOutputStream stream(bytes);
        EXPECT_EQ(messageOf([&] { FilmExrWriter(stream, layout, test.window, false, 0, FilmDumpHeader()); }),
                  test.refusal);
    }
}

TEST_F(FrameBufferExrTest, DumpWindows) {
    init();
    fill(frameBuffer);
    struct Case {
        Bucket bucket;
        bool written;
        Imath::Box2i window;
    };
    std::vector<Case> const cases = {
        {Bucket(Pixel(10, 20), Pixel(0, 0)), true, Imath::Box2i(Imath::V2i(10, 20), Imath::V2i(39, 29))},
        {Bucket(Pixel(1, 2), Pixel(5, 4)), true, Imath::Box2i(Imath::V2i(1, 2), Imath::V2i(4, 3))},
        {Bucket(Pixel(1, 2), Pixel(41, 4)), false, {}},
        {Bucket(Pixel(-1, 2), Pixel(5, 4)), false, {}},
        {Bucket(Pixel(1, 2), Pixel(5, 31)), false, {}},
        {Bucket(Pixel(5, 2), Pixel(5, 4)), false, {}},
        {Bucket(Pixel(1, 4), Pixel(5, 2)), false, {}},
    };
    for (Case const& c : cases) {
        ExrBytes bytes;
        bool const written = frameBuffer.dumpExr(bytes, {}, c.bucket);
        EXPECT_EQ(written, c.written) << c.bucket.start.x << " " << c.bucket.end.x;
        if (written && c.written) {
            EXPECT_EQ(readExrImage(bytes).header.dataWindow(), c.window);
        }
    }
    // Before the first initFb there is nothing to dump.
    Stats unused;
    FrameBuffer empty(&unused, false);
    ExrBytes bytes;
    EXPECT_FALSE(empty.dumpExr(bytes, {}, Bucket()));
}

// Channels of one name get the suffix after the dot; the channel attribute names the channel as it
// is, once per name.
TEST_F(FrameBufferExrTest, RepeatedChannelNamesStayApart) {
    init({element("Components", "Direct"), element("Shadows", "Direct"), element("Albedo", "BEAUTY")});
    EXPECT_EQ(channelNames(), (std::vector<std::string>{"BEAUTY", "Direct", "Direct", "BEAUTY"}));
    fill(frameBuffer);
    ExrImage const image = readExrImage(dump(frameBuffer));
    std::vector<std::string> names;
    for (auto const& [name, plane] : image.planes) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "BEAUTY.-0B", "BEAUTY.-0G", "BEAUTY.-0R", "Direct.-0B",
                                               "Direct.-0G", "Direct.-0R", "Direct.B", "Direct.G", "Direct.R", "G", "R",
                                               "TESSRA_FB_WEIGHTS"}));
    EXPECT_EQ(image.value("Direct.-0R", 4, 29), pixel(2, 4, 0).r);
    EXPECT_EQ(image.value("BEAUTY.-0B", 4, 29), pixel(3, 4, 0).b);
    EXPECT_NE(image.header.findTypedAttribute<Imf::IntAttribute>("tessra.channel.Direct"), nullptr);
    EXPECT_NE(image.header.findTypedAttribute<Imf::IntAttribute>("tessra.channel.BEAUTY"), nullptr);

    FrameBuffer& target = fresh();
    Optional<IFrameBuffer::ExrStats> const merged = target.accumulateFromExr(dump(frameBuffer));
    ASSERT_TRUE(merged.hasValue());
    EXPECT_FALSE(merged.value().channelsMissing);
    expectSameContent(frameBuffer, target);
}

// Names that OpenEXR would cut to the same 255 bytes, and names that differ only in code points
// of 256 or more, still get channels of their own and merge back into their own channels.
TEST_F(FrameBufferExrTest, LongAndWideNamesStayApart) {
    std::string const longName(300, 'n');
    String wideA("wide");
    wideA += wchar_t(0x100);
    String wideB("wide");
    wideB += wchar_t(0x101);
    init({element("Components", (longName + "a").c_str()), element("Shadows", (longName + "b").c_str())});
    RenderElementData data;
    data.typeName = "Albedo";
    data.name = wideA;
    userElements.push(createRenderElement(data));
    data.name = wideB;
    userElements.push(createRenderElement(data));
    frameBuffer.initFb(&settings, userElements);
    ASSERT_EQ(FilmProbe::channelCount(frameBuffer), 5);
    std::vector<std::string> const prefixes = exrChannelPrefixes(frameBuffer.layout());
    EXPECT_EQ(prefixes[1], std::string(254, 'n'));
    EXPECT_EQ(prefixes[2], std::string(252, 'n') + "-0");
    EXPECT_EQ(prefixes[3], "wide_.");
    EXPECT_EQ(prefixes[4], "wide_.-0");

    fill(frameBuffer);
    FrameBuffer& target = fresh();
    ASSERT_TRUE(target.accumulateFromExr(dump(frameBuffer)).hasValue());
    expectSameContent(frameBuffer, target);
}

TEST_F(FrameBufferExrTest, HeaderAttributes) {
    init({element("Albedo", "SqrBeauty")});
    fill(frameBuffer);
    stats.add(Statistic::RAYS, 0, 3000);
    stats.add(Statistic::SAMPLES, 0, 1000);
    stats.add(Statistic::PASSES, 0, 7);
    frameBuffer.updateRenderStamp(String("stamp %pp"), false);
    ExrImage image = readExrImage(dump(frameBuffer, Bucket(), {1234, 56, 7, -1, true}));
    Imf::Header const& header = image.header;
    EXPECT_EQ(header.typedAttribute<Imf::IntAttribute>("tessra.isTessraExr").value(), 1);
    EXPECT_EQ(header.typedAttribute<Imf::StringAttribute>("tessra.renderstamp").value(), "stamp 7");
    EXPECT_EQ(header.typedAttribute<Imf::StringAttribute>(DR_METADATA_NAME).value(), "1234 56 7 -1");
    EXPECT_EQ(header.typedAttribute<Imf::IntAttribute>("tessra.stats.passes").value(), 7);
    EXPECT_EQ(header.typedAttribute<Imf::FloatAttribute>("tessra.stats.raysPerSample").value(), 3.f);
    EXPECT_EQ(header.typedAttribute<Imf::FloatAttribute>("tessra.colorMapping.gamma").value(), 2.2f);
    EXPECT_EQ(header.typedAttribute<Imf::FloatAttribute>("tessra.colorMapping.whitepoint").value(), 1.f);
    EXPECT_EQ(header.findTypedAttribute<Imf::FloatAttribute>("tessra.colorMapping.contrast"), nullptr);
    EXPECT_EQ(header.findTypedAttribute<Imf::FloatAttribute>(SPLATTING_METADATA_NAME), nullptr);
    EXPECT_NE(header.findTypedAttribute<Imf::IntAttribute>("tessra.channel.SqrBeauty"), nullptr);
    // Row i, column j of the matrix: entry i of the colour matrix's row j.
    Imath::M44f const& tm = header.typedAttribute<Imf::M44fAttribute>("tessra.colorMapping.tm").value();
    ColorMapping const mapping = frameBuffer.postProcessing().current()->colorMapping;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(tm[i][j], mapping.colorMatrix[j][i]);
        }
        EXPECT_EQ(tm[i][3], i == 3 ? 1.f : 0.f);
    }

    PostProcessData data;
    data.contrast = 2.f;
    data.gamma = 1.8f;
    enableSplatting();
    frameBuffer.initFb(&settings, userElements);
    frameBuffer.setPostProcessData(data);
    FilmSamples::trace(frameBuffer, 2 * 40 * 30);
    image = readExrImage(dump(frameBuffer));
    EXPECT_EQ(image.header.typedAttribute<Imf::FloatAttribute>("tessra.colorMapping.contrast").value(), -2.f);
    EXPECT_FLOAT_EQ(image.header.typedAttribute<Imf::FloatAttribute>("tessra.colorMapping.gamma").value(), 1.8f);
    EXPECT_EQ(image.header.typedAttribute<Imf::FloatAttribute>(SPLATTING_METADATA_NAME).value(), 0.5f);
    EXPECT_EQ(image.header.typedAttribute<Imf::DoubleAttribute>(SPLATTING_PATHS_NAME).value(), 2400.);
    EXPECT_TRUE(image.hasChannel("TESSRA_FB_SPLATTINGG"));
}

TEST_F(FrameBufferExrTest, RayRatesWithoutSamplesAndBeyondTheIntRange) {
    init();
    ExrImage image = readExrImage(dump(frameBuffer));
    EXPECT_EQ(image.header.typedAttribute<Imf::FloatAttribute>("tessra.stats.raysPerSample").value(), 0.f);
    EXPECT_EQ(image.header.typedAttribute<Imf::IntAttribute>("tessra.stats.raysPerSecond").value(), 0);
    // Rays over a time below 2 ms count per millisecond: 10^10 rays give 10^13 per second.
    stats.add(Statistic::RAYS, 0, 10'000'000'000ull);
    image = readExrImage(dump(frameBuffer));
    EXPECT_EQ(image.header.typedAttribute<Imf::IntAttribute>("tessra.stats.raysPerSecond").value(),
              std::numeric_limits<int>::max());
}

TEST_F(FrameBufferExrTest, AMemoryDumpIsTheFileItself) {
    init();
    fill(frameBuffer);
    ExrBytes bytes = dump(frameBuffer);
    ASSERT_GE(bytes.size(), 4);
    EXPECT_EQ(bytes[0], 0x76);
    EXPECT_EQ(bytes[1], 0x2f);
    EXPECT_EQ(bytes[2], 0x31);
    EXPECT_EQ(bytes[3], 0x01);

    TemporaryFolder const folder("tessra-fb-exr");
    ASSERT_TRUE(frameBuffer.dumpExr(folder.filePath("dump.exr"), {}, Bucket()));
    std::string const file = readFile(folder.path() / "dump.exr");
    ASSERT_EQ(std::size_t(bytes.size()), file.size());
    EXPECT_EQ(std::memcmp(bytes.data(), file.data(), file.size()), 0);

    // A stack that held more keeps the bytes after the file.
    int const length = bytes.size();
    bytes.push(0xAB);
    bytes.push(0xCD);
    ASSERT_TRUE(frameBuffer.dumpExr(bytes, {}, Bucket()));
    EXPECT_EQ(bytes.size(), length + 2);
    EXPECT_EQ(bytes[length + 1], 0xCD);
    EXPECT_TRUE(frameBuffer.accumulateFromExr(bytes).hasValue());
}

// A merge into a frame buffer without samples takes the file's means and weights as they are.
TEST_F(FrameBufferExrTest, DumpMergeDumpIsBitIdentical) {
    enableSplatting();
    init({element("Components", "Direct"), element("Albedo", "Albedo")});
    fill(frameBuffer);
    ExrBytes const first = dump(frameBuffer);
    FrameBuffer& target = fresh();
    Optional<IFrameBuffer::ExrStats> const merged = target.accumulateFromExr(first);
    ASSERT_TRUE(merged.hasValue());
    ExrImage const a = readExrImage(first);
    ExrImage const b = readExrImage(dump(target));
    for (auto const& [name, plane] : a.planes) {
        std::vector<float> const& again = b.planes.at(name);
        for (std::size_t i = 0; i < plane.size(); ++i) {
            bool const same = name == "A" ? withinUlp(plane[i], again[i]) : sameBits(plane[i], again[i]);
            ASSERT_TRUE(same) << name << " " << i << ": " << plane[i] << " " << again[i];
        }
    }
    // A pixel without samples merges nothing: no weight, no alpha.
    EXPECT_EQ(FilmProbe::channel(target, 0)(3, 0).w, 0.f);
    EXPECT_EQ(FilmProbe::alphaSums(target)[3], 0.f);
    EXPECT_FLOAT_EQ(FilmProbe::alphaSums(target)[1], FilmProbe::alphaSums(frameBuffer)[1]);
}

TEST_F(FrameBufferExrTest, MergingOneDumpTwiceDoublesTheWeights) {
    init({element("Albedo", "Albedo")});
    fill(frameBuffer);
    ExrBytes const bytes = dump(frameBuffer);
    FrameBuffer& target = fresh();
    ASSERT_TRUE(target.accumulateFromExr(bytes).hasValue());
    ASSERT_TRUE(target.accumulateFromExr(bytes).hasValue());
    for (int c = 0; c < 2; ++c) {
        for (std::int64_t i = 0; i < FilmProbe::channel(target, c).pixelCount(); ++i) {
            Rgb const& merged = FilmProbe::channel(target, c)[i];
            Rgb const& source = FilmProbe::channel(frameBuffer, c)[i];
            ASSERT_EQ(merged.w, 2.f * source.w) << i;
            if (source.w > 0.f) {
                ASSERT_TRUE(withinUlp(merged.r, source.r) && withinUlp(merged.g, source.g) &&
                            withinUlp(merged.b, source.b))
                    << c << " " << i;
            }
        }
    }
    EXPECT_FLOAT_EQ(FilmProbe::alphaSums(target)[1], 2.f * FilmProbe::alphaSums(frameBuffer)[1]);
}

// Values of a file that merging would turn into garbage are left out. The alpha is a value of the
// beauty's sample: a pixel whose colour is left out adds no alpha, one whose alpha is left out no
// colour, so that the alpha sum stays the sum over the beauty's weight.
TEST_F(FrameBufferExrTest, WeightsAndValuesThatCannotMerge) {
    enableSplatting();
    init();
    FrameBuffer& target = fresh();
    // A sample of alpha 0, so that the alpha sums below are what the merge adds.
    target.film().accumulate(Pixel(0, 29), Rgb(1.f, 1.f, 1.f), 0.f, 1.f, nullptr);
    // The dump's splats come from paths, so that they merge.
    FilmSamples::trace(target, 1200);
    ExrImage image = readExrImage(dump(target));
    for (int x = 0; x < 40; ++x) {
        for (std::string const name : {"R", "G", "B"}) {
            image.value(name, x, 0) = 3.f;
        }
        image.value("A", x, 0) = 1.f;
        image.value(WEIGHTS_CHANNEL_NAME, x, 0) = 1.f;
        image.value("TESSRA_FB_SPLATTINGR", x, 0) = 1.f;
    }
    struct Case {
        int x;
        float weight;
        float red;
        float alpha;
        float splat;
        Rgb expected;
        float expectedAlpha;
        float expectedSplat;
    };
    // Pixel 0 of the target has the mean 1 with weight 1; the others have no samples.
    std::vector<Case> const cases = {
        {0, 1.f, 3.f, 1.f, 1.f, Rgb(2.f, 2.f, 2.f), 1.f, 1.f}, {1, 0.f, 3.f, 1.f, 1.f, Rgb(0.f), 0.f, 1.f},
        {2, -1.f, 3.f, 1.f, 1.f, Rgb(0.f), 0.f, 1.f},          {3, NOT_A_NUMBER, 3.f, 1.f, INF, Rgb(0.f), 0.f, 0.f},
        {4, INF, 3.f, 1.f, -2.f, Rgb(0.f), 0.f, -2.f},         {5, 2.f, NOT_A_NUMBER, 1.f, 1.f, Rgb(0.f), 0.f, 1.f},
        {6, 2.f, 3.f, INF, 1.f, Rgb(0.f), 0.f, 1.f},           {7, 2.f, 3.f, 0.5f, 1.f, Rgb(3.f, 3.f, 3.f), 1.f, 1.f},
    };
    for (Case const& c : cases) {
        image.value(WEIGHTS_CHANNEL_NAME, c.x, 0) = c.weight;
        image.value("R", c.x, 0) = c.red;
        image.value("A", c.x, 0) = c.alpha;
        image.value("TESSRA_FB_SPLATTINGR", c.x, 0) = c.splat;
    }
    ASSERT_TRUE(target.accumulateFromExr(writeExrImage(image)).hasValue());
    for (Case const& c : cases) {
        Rgb const& p = FilmProbe::channel(target, 0)(c.x, 29);
        EXPECT_EQ(p.r, c.expected.r) << c.x;
        EXPECT_EQ(p.g, c.expected.g) << c.x;
        EXPECT_EQ(FilmProbe::alphaSums(target)[29 * 40 + c.x], c.expectedAlpha) << c.x;
        EXPECT_EQ(FilmProbe::splats(target)(c.x, 29).r, c.expectedSplat) << c.x;
    }
}

TEST_F(FrameBufferExrTest, MissingChannelsAndAttributes) {
    init({element("Albedo", "SqrBeauty"), element("Components", "Direct")});
    fill(frameBuffer);
    ExrImage image = readExrImage(dump(frameBuffer));
    image.eraseAttribute("tessra.channel.SqrBeauty");
    image.eraseAttribute(DR_METADATA_NAME);
    image.planes.erase("Direct.G");

    FrameBuffer& target = fresh();
    // A sample of its own in Direct: the mean 9 with weight 4.
    std::vector<Rgb> values(std::size_t(target.layout().elementCount()));
    values[std::size_t(target.layout().channel(2).elementIndex)] = Rgb(9.f, 9.f, 9.f);
    values[std::size_t(target.layout().channel(2).elementIndex)].w = 1.f;
    Iterator<Rgb const> const entries(values.data());
    target.film().accumulate(Pixel(5, 5), Rgb(9.f, 9.f, 9.f), 1.f, 4.f, &entries);
    ASSERT_EQ(FilmProbe::channel(target, 2)(5, 5).w, 4.f);
    Optional<IFrameBuffer::ExrStats> const merged = target.accumulateFromExr(writeExrImage(image));
    ASSERT_TRUE(merged.hasValue());
    EXPECT_TRUE(merged.value().channelsMissing);
    EXPECT_EQ(merged.value().rays, 0u);
    EXPECT_EQ(merged.value().renderTime, 0);
    // Without its attribute SqrBeauty still merges; Direct without its data keeps its pixels.
    EXPECT_EQ(FilmProbe::channel(target, 1)(5, 4).r, FilmProbe::channel(frameBuffer, 1)(5, 4).r);
    EXPECT_EQ(FilmProbe::channel(target, 2)(5, 5).r, 9.f);
    EXPECT_EQ(FilmProbe::channel(target, 2)(4, 4).w, 0.f);

    // A file without the weights, or without the mark of this system's dumps, is refused whole.
    ExrImage unmarked = image;
    unmarked.eraseAttribute("tessra.isTessraExr");
    image.planes.erase(WEIGHTS_CHANNEL_NAME);
    for (ExrImage const* const refused : {&image, &unmarked}) {
        FrameBuffer& untouched = fresh();
        EXPECT_FALSE(untouched.accumulateFromExr(writeExrImage(*refused)).hasValue());
        EXPECT_EQ(FilmProbe::channel(untouched, 0)(5, 4).w, 0.f);
        EXPECT_EQ(FilmProbe::alphaSums(untouched)[4 * 40 + 5], 0.f);
    }
}

// A refused merge changes nothing: not the pixels, not the light paths of the splats.
TEST_F(FrameBufferExrTest, RefusedMergesChangeNothing) {
    enableSplatting();
    init();
    fill(frameBuffer);
    ExrBytes const good = dump(frameBuffer);
    ExrImage const image = readExrImage(good);

    ExrImage otherSize = image;
    otherSize.header.displayWindow() = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(40, 29));
    ExrImage outside = image;
    outside.header.displayWindow() = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(39, 29));
    outside.header.dataWindow() = Imath::Box2i(Imath::V2i(-2, 0), Imath::V2i(37, 29));
    ExrBytes truncated = good;
    truncated.setSize(good.size() - 100);
    ExrBytes garbage;
    for (char const c : std::string("not an image at all")) {
        garbage.push((unsigned char)c);
    }
    std::vector<std::pair<char const*, ExrBytes>> const cases = {
        {"other image size", writeExrImage(otherSize)},
        {"data window outside", writeExrImage(outside)},
        {"truncated", truncated},
        {"no EXR", garbage},
        {"empty", ExrBytes()},
    };
    for (auto const& [what, bytes] : cases) {
        FrameBuffer& target = fresh();
        FilmSamples::trace(target, 4800);
        EXPECT_FALSE(target.accumulateFromExr(bytes).hasValue()) << what;
        EXPECT_EQ(target.film().splatPaths(1), 4800) << what;
        EXPECT_EQ(FilmProbe::channel(target, 0)(1, 1).w, 0.f) << what;
        EXPECT_EQ(FilmProbe::splats(target)(1, 1).r, 0.f) << what;
    }
    EXPECT_FALSE(frameBuffer.accumulateFromExr(FilePath(String("/nonexistent/none.exr"))).hasValue());
}

// A file whose sums would not stay far inside the float range merges nothing at all, so that no
// later sample or merge can turn a pixel into an infinity or NaN: the bounds are a weight of 2^32
// per file pixel and 2^20 below the largest float for a mean times its weight, an alpha sum and a
// splat. Values far beyond any render (a mean of 1e6 with weight 1e4: a sum of 1e10) merge.
TEST_F(FrameBufferExrTest, MergesThatWouldLeaveTheFloatRangeAreRefusedWhole) {
    enableSplatting();
    init();
    FrameBuffer& source = fresh();
    source.film().accumulate(Pixel(2, 3), Rgb(1.f, 1.f, 1.f), 1.f, 1.f, nullptr);
    FilmSamples::trace(source, 1200);
    ExrImage const plain = readExrImage(dump(source));
    struct Case {
        char const* what;
        float weight;
        float mean;
        float alpha;
        float splat;
        bool merges;
    };
    constexpr float HUGE_VALUE = 3e38f;
    std::vector<Case> const cases = {
        {"bright but plausible", 1e4f, 1e6f, 1.f, 1e6f, true},
        {"mean and weight of 3e38", HUGE_VALUE, HUGE_VALUE, 1.f, 0.f, false},
        {"negative mean of -3e38, weight 1", 1.f, -HUGE_VALUE, 1.f, 0.f, false},
        {"weight above 2^32", 1e10f, 1.f, 1.f, 0.f, false},
        {"alpha of 3e38", 1.f, 1.f, HUGE_VALUE, 0.f, false},
        {"splat of -3e38", 1.f, 1.f, 1.f, -HUGE_VALUE, false},
    };
    for (Case const& c : cases) {
        ExrImage image = plain;
        image.value(WEIGHTS_CHANNEL_NAME, 2, 26) = c.weight;
        for (char const* const name : {"R", "G", "B"}) {
            image.value(name, 2, 26) = c.mean;
        }
        image.value("A", 2, 26) = c.alpha;
        image.value("TESSRA_FB_SPLATTINGR", 2, 26) = c.splat;
        // The target has samples of its own at that pixel (the image's row 26 is the buffer's row 3).
        FrameBuffer& target = fresh();
        target.film().accumulate(Pixel(2, 3), Rgb(0.5f, 0.5f, 0.5f), 1.f, 2.f, nullptr);
        EXPECT_EQ(target.accumulateFromExr(writeExrImage(image)).hasValue(), c.merges) << c.what;
        Rgb const& merged = FilmProbe::channel(target, 0)(2, 3);
        EXPECT_TRUE(std::isfinite(merged.r * merged.w) && std::isfinite(merged.w)) << c.what;
        EXPECT_EQ(merged.w, c.merges ? 2.f + c.weight : 2.f) << c.what;
        // A sample after the merge keeps the pixel finite too.
        target.film().accumulate(Pixel(2, 3), Rgb(1.f, 1.f, 1.f), 1.f, 1.f, nullptr);
        EXPECT_TRUE(std::isfinite(FilmProbe::channel(target, 0)(2, 3).r)) << c.what;
    }
}

// Every value of the beauty's pixel readout is finite.
void expectFiniteImage(FrameBuffer const& frameBuffer, char const* what) {
    Bitmap<Rgb, false> const image = frameBuffer.getRegion(-1, GetRegionFlags::ALPHA, Bucket());
    for (std::int64_t i = 0; i < image.pixelCount(); ++i) {
        Rgb const& p = image[i];
        ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) && std::isfinite(p.w))
            << what << ": pixel " << i;
    }
}

// Dumps that a hostile slave could send: each is refused whole with the check that refused it, and
// the frame buffer keeps its own image bit for bit. A splatting coefficient that a renderer of this
// image could have (0 before the first path, another renderer's path count) does not decide: the
// dump's path count does, and its splats merge with it; a pixel with a colour that is not finite
// adds nothing, not even its alpha.
TEST_F(FrameBufferExrTest, HostileDumpsAreRefusedWithTheCheckThatRefusedThem) {
    enableSplatting();
    init({element("Components", "Direct")});
    fill(frameBuffer);
    ExrImage const honest = readExrImage(dump(frameBuffer));
    ASSERT_EQ(frameBuffer.film().splatWeight(3), 0.125f);
    // File row 26 is the frame buffer's row 3; pixel (4, 3) has samples of its own.
    ASSERT_GT(pixel(0, 4, 3).w, 0.f);
    auto const coefficient = [](float const value) {
        return [value](ExrImage& image) { image.header.insert(SPLATTING_METADATA_NAME, Imf::FloatAttribute(value)); };
    };
    auto const paths = [](double const value) {
        return [value](ExrImage& image) { image.header.insert(SPLATTING_PATHS_NAME, Imf::DoubleAttribute(value)); };
    };
    auto const value = [](char const* const channel, float const set) {
        return [channel, set](ExrImage& image) { image.value(channel, 4, 26) = set; };
    };
    struct Case {
        char const* what;
        std::function<void(ExrImage&)> spoil;
        // A part of the refusal's reason; null for a dump that merges.
        char const* refusal;
    };
    std::vector<Case> const cases = {
        {"coefficient NaN", coefficient(NOT_A_NUMBER),
         "its splatting coefficient nan is none of this frame's (0 to 1200)"},
        {"coefficient 3e38", coefficient(3e38f), "its splatting coefficient 3e+38 is none"},
        {"coefficient -1", coefficient(-1.f), "its splatting coefficient -1 is none"},
        {"coefficient above one path for the image", coefficient(1201.f), "its splatting coefficient 1201 is none"},
        {"paths NaN", paths(double(NOT_A_NUMBER)), "its light-path count nan is no whole number from 0 to 2^53"},
        {"paths -1", paths(-1.), "its light-path count -1 is no whole"},
        {"paths 2.5", paths(2.5), "its light-path count 2.5 is no whole"},
        {"paths 2^60", paths(std::ldexp(1., 60)), "its light-path count 1.15292e+18 is no whole"},
        {"no paths, a coefficient of 2^60 paths",
         [](ExrImage& image) {
             image.eraseAttribute(SPLATTING_PATHS_NAME);
             image.header.insert(SPLATTING_METADATA_NAME, Imf::FloatAttribute(1e-15f));
         },
         "its splatting coefficient 1e-15 stands for more than 2^53 light paths"},
        {"alpha 1e30", value("A", 1e30f), "an alpha lies outside 0 to 1"},
        {"alpha -1e6", value("A", -1e6f), "an alpha lies outside 0 to 1"},
        {"element mean 3e38", value("Direct.G", 3e38f), "the sums of channel 'Direct' would leave the float range"},
        {"beauty mean -3e38", value("B", -3e38f), "the sums of channel 'BEAUTY' would leave the float range"},
        {"weight above 2^32", value(WEIGHTS_CHANNEL_NAME, 1e10f), "a pixel's weight counts more than 2^32 samples"},
        {"splat 3e38", value("TESSRA_FB_SPLATTINGR", 3e38f), "the splats would leave the float range"},
        {"coefficient 0", coefficient(0.f), nullptr},
        {"another renderer's coefficient", coefficient(0.5f), nullptr},
        {"a colour that is not finite, with its alpha", value("R", NOT_A_NUMBER), nullptr},
    };
    std::int64_t const ownPaths = frameBuffer.film().splatPaths(3);
    for (Case const& c : cases) {
        ExrImage image = honest;
        c.spoil(image);
        FrameBuffer& target = fresh();
        fill(target);
        FrameBuffer::ExrMerge const merged = target.mergeExr(writeExrImage(image));
        ASSERT_EQ(merged.hasValue(), c.refusal == nullptr) << c.what;
        if (c.refusal) {
            EXPECT_EQ(std::string(merged.error().asciiStr()).find(c.refusal), 0u)
                << c.what << ": " << merged.error().asciiStr();
            expectSameContent(frameBuffer, target);
        } else {
            EXPECT_EQ(target.film().splatPaths(3), 2 * ownPaths) << c.what;
            EXPECT_EQ(merged.value().splatPaths, std::uint64_t(ownPaths)) << c.what;
            EXPECT_EQ(FilmProbe::splats(target)(5, 6).r, 2.f * FilmProbe::splats(frameBuffer)(5, 6).r) << c.what;
        }
        expectFiniteImage(target, c.what);
    }
    // The pixel whose colour is not finite kept its weight and its alpha sum.
    EXPECT_EQ(FilmProbe::channel(other, 0)(4, 3).w, pixel(0, 4, 3).w);
    EXPECT_EQ(FilmProbe::alphaSums(other)[3 * 40 + 4], FilmProbe::alphaSums(frameBuffer)[3 * 40 + 4]);
    EXPECT_EQ(FilmProbe::channel(other, 0)(3, 3).w, 2.f * pixel(0, 3, 3).w);
}

// A value below 0 refuses a dump only in a channel that no render of any frame makes negative: the
// squares that adaptive sampling and the denoiser keep. The beauty, the splats and the other
// elements can be negative: a scene's negative colours are kept and take light away, and the
// conversion from the wide gamut the renderers shade in to the image's primaries gives saturated
// colours negative lanes.
TEST_F(FrameBufferExrTest, NegativeValuesAreRefusedOnlyInChannelsOfSquares) {
    settings.setValue<SettingId::AdaptivityEnable>(true);
    enableSplatting();
    init({element("Normals", "Facing")});
    fill(frameBuffer);
    std::vector<std::string> const names = channelNames();
    ASSERT_EQ(names, (std::vector<std::string>{"BEAUTY", "Facing", "SqrBeauty"}));
    ExrImage const honest = readExrImage(dump(frameBuffer));
    struct Case {
        char const* channel;
        char const* refusal;
    };
    for (Case const c : {Case{"SqrBeauty.G", "channel 'SqrBeauty' holds a negative value, which none of its squares"},
                         Case{"R", nullptr}, Case{"Facing.B", nullptr}, Case{"TESSRA_FB_SPLATTINGG", nullptr}}) {
        ExrImage image = honest;
        image.value(c.channel, 4, 26) = -1e6f;
        FrameBuffer& target = fresh();
        FrameBuffer::ExrMerge const merged = target.mergeExr(writeExrImage(image));
        ASSERT_EQ(merged.hasValue(), c.refusal == nullptr) << c.channel;
        if (c.refusal) {
            EXPECT_EQ(std::string(merged.error().asciiStr()).find(c.refusal), 0u)
                << c.channel << ": " << merged.error().asciiStr();
            EXPECT_EQ(FilmProbe::channel(target, 0)(4, 3).w, 0.f) << c.channel;
            EXPECT_EQ(target.film().splatPaths(3), 0) << c.channel;
        }
    }
}

// What a merge reports is what it added: the beauty weights of the pixels that merged and the paths
// of splats that merged. A dump whose every value is not finite adds nothing and counts nothing.
TEST_F(FrameBufferExrTest, AMergeCountsWhatItAdded) {
    enableSplatting();
    init();
    fill(frameBuffer);
    ExrImage const honest = readExrImage(dump(frameBuffer));
    ExrImage notFinite = honest;
    for (auto& [name, values] : notFinite.planes) {
        if (name != WEIGHTS_CHANNEL_NAME) {
            std::fill(values.begin(), values.end(), NOT_A_NUMBER);
        }
    }
    FrameBuffer::ExrMerge const nothing = fresh().mergeExr(writeExrImage(notFinite));
    ASSERT_TRUE(nothing.hasValue());
    EXPECT_EQ(nothing.value().meanWeightCeiling, 0u);
    EXPECT_EQ(nothing.value().splatPaths, 0u);
    EXPECT_EQ(other.film().splatPaths(3), 0);
    EXPECT_EQ(FilmProbe::channel(other, 0)(3, 3).w, 0.f);

    // Weights 1 to 3 over six of every seven pixels: a mean of about 1.7, rounded up.
    FrameBuffer::ExrMerge const all = fresh().mergeExr(writeExrImage(honest));
    ASSERT_TRUE(all.hasValue());
    EXPECT_EQ(all.value().meanWeightCeiling, 2u);
    EXPECT_EQ(all.value().splatPaths, std::uint64_t(8 * 1200));
}

// The splats of a dump merge where both sides splat, with the light paths they come from added to
// the rows of the dump's window; a side without splatting ignores them, and splats without a path
// count to weigh them by stay out. A dump of an older version gives only its coefficient: it stands
// for the pixel count over it, rounded.
TEST_F(FrameBufferExrTest, SplatsMergeWithTheirPathsWhereBothSidesSplat) {
    enableSplatting();
    init();
    fill(frameBuffer);
    ExrBytes const withSplats = dump(frameBuffer);
    ExrBytes const lowerRows = dump(frameBuffer, Bucket(Pixel(0, 20), Pixel(40, 30)));

    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::Progressive);
    FrameBuffer& plain = fresh();
    ASSERT_TRUE(plain.accumulateFromExr(withSplats).hasValue());
    EXPECT_FALSE(plain.film().splatting());
    EXPECT_EQ(plain.film().splatPaths(5), 0);

    enableSplatting();
    ExrImage image = readExrImage(withSplats);
    image.eraseAttribute(SPLATTING_PATHS_NAME);
    ExrImage const olderVersion = image;
    image.eraseAttribute(SPLATTING_METADATA_NAME);
    ExrImage withoutCount = image;
    withoutCount.header.insert(SPLATTING_METADATA_NAME, Imf::FloatAttribute(0.f));
    for (ExrImage const& none : {image, withoutCount}) {
        FrameBuffer& splatting = fresh();
        FilmSamples::trace(splatting, 4800);
        FrameBuffer::ExrMerge const merged = splatting.mergeExr(writeExrImage(none));
        ASSERT_TRUE(merged.hasValue());
        EXPECT_EQ(merged.value().splatPaths, 0u);
        EXPECT_EQ(splatting.film().splatPaths(5), 4800);
        EXPECT_EQ(FilmProbe::splats(splatting)(5, 6).r, 0.f);
    }

    FrameBuffer& splatting = fresh();
    FilmSamples::trace(splatting, 4800);
    ASSERT_TRUE(splatting.accumulateFromExr(withSplats).hasValue());
    ASSERT_TRUE(splatting.accumulateFromExr(writeExrImage(olderVersion)).hasValue());
    ASSERT_TRUE(splatting.accumulateFromExr(lowerRows).hasValue());
    EXPECT_EQ(FilmProbe::splats(splatting)(5, 6).r, 10.f);
    EXPECT_EQ(FilmProbe::splats(splatting)(5, 25).r, 15.f);
    EXPECT_EQ(splatting.film().splatPaths(6), 4800 + 2 * 9600);
    EXPECT_EQ(splatting.film().splatPaths(25), 4800 + 3 * 9600);
    EXPECT_EQ(splatting.film().splatWeight(25), float(1200. / (4800. + 3. * 9600.)));
}

// A slave dumps its bands one at a time and clears each after its dump, while it goes on tracing:
// each dump carries the paths traced since its band's last clear, so that the master's rows add
// up to every path the slave traced, with the splats of all of them, whatever the order.
TEST_F(FrameBufferExrTest, BandDumpsOfASlaveAddUpToItsPaths) {
    enableSplatting();
    init();
    FrameBuffer& slave = frameBuffer;
    slave.film().startFrame();
    FrameBuffer& master = fresh();
    Bucket const top(Pixel(0, 0), Pixel(40, 15));
    Bucket const bottom(Pixel(0, 15), Pixel(40, 30));
    auto const trace = [&](std::int64_t const paths) {
        // Every path splats 1 into pixel (3, 2) and 1 into pixel (3, 20).
        for (std::int64_t p = 0; p < paths; ++p) {
            slave.film().countSplatPaths(1);
            slave.film().addSplat(slave.film().splatIndex(Pixel(3, 2)), Rgb(1.f, 1.f, 1.f));
            slave.film().addSplat(slave.film().splatIndex(Pixel(3, 20)), Rgb(1.f, 1.f, 1.f));
        }
    };
    auto const send = [&](Bucket const& band) {
        ExrBytes bytes;
        ASSERT_EQ(slave.dumpAndClear(bytes, IFrameBuffer::ExrStats(), band, slave.film().currentLayout()),
                  FrameBuffer::BandDump::WRITTEN);
        FrameBuffer::ExrMerge const merged = master.mergeExr(bytes);
        ASSERT_TRUE(merged.hasValue()) << merged.error().asciiStr();
    };
    trace(300);
    send(top);
    trace(500);
    send(bottom);
    trace(200);
    send(top);
    trace(100);
    send(top);
    send(bottom);
    EXPECT_EQ(slave.film().splatPaths(2), 0);
    for (int const row : {2, 20}) {
        EXPECT_EQ(master.film().splatPaths(row), 1100) << row;
        EXPECT_EQ(FilmProbe::splats(master)(3, row).r, 1100.f) << row;
        EXPECT_EQ(master.get(Pixel(3, row), -1, Flags<GetRegionFlags>()).r, 1200.f * 1100.f / 1100.f) << row;
    }
}

// A dump of rows that count different paths (a master's rows after merges of some bands) gives
// one count: the most a row has, with every other row's splats scaled to it, so that each row
// merged into an empty frame buffer reads as it does here.
TEST_F(FrameBufferExrTest, ADumpOfRowsOfDifferentPathsKeepsEachRowsImage) {
    enableSplatting();
    init();
    fill(frameBuffer);
    ExrBytes const lowerRows = dump(frameBuffer, Bucket(Pixel(0, 20), Pixel(40, 30)));
    FrameBuffer& master = fresh();
    fill(master);
    // A new frame of the master's engine, whose 1200 paths its rows count beside what they merge.
    master.film().startFrame();
    FilmSamples::trace(master, 1200);
    ASSERT_TRUE(master.accumulateFromExr(lowerRows).hasValue());
    ASSERT_EQ(master.film().splatPaths(5), 1200);
    ASSERT_EQ(master.film().splatPaths(25), 1200 + 9600);
    Bitmap<Rgb, false> const shown = master.getRegion(-1, Flags<GetRegionFlags>(), Bucket());

    ExrBytes const whole = dump(master);
    ExrImage const image = readExrImage(whole);
    EXPECT_EQ(image.header.typedAttribute<Imf::DoubleAttribute>(SPLATTING_PATHS_NAME).value(), 10800.);
    FrameBuffer loaded(&stats, false);
    loaded.initFb(&settings, userElements);
    loaded.clearFb(Bucket(Pixel::ZERO, loaded.getImageSize()), false);
    loaded.film().startFrame();
    ASSERT_TRUE(loaded.accumulateFromExr(whole).hasValue());
    Bitmap<Rgb, false> const read = loaded.getRegion(-1, Flags<GetRegionFlags>(), Bucket());
    for (int const y : {0, 5, 19, 20, 29}) {
        for (int const x : {0, 7, 39}) {
            EXPECT_NEAR(read(x, y).r, shown(x, y).r, 1e-5f * std::abs(shown(x, y).r)) << x << ", " << y;
            EXPECT_NEAR(read(x, y).g, shown(x, y).g, 1e-5f * std::abs(shown(x, y).g)) << x << ", " << y;
        }
    }
}

TEST_F(FrameBufferExrTest, DumpPathsExpandStampCodesInTheFileName) {
    init();
    stats.add(Statistic::PASSES, 0, 7);
    // The folder's name holds a stamp code too, which stays as it is.
    TemporaryFolder const temporary("tessra-fb-exr-%pp");
    std::filesystem::path const& folder = temporary.path();
    auto const dumpTo = [&](std::string const& name) {
        return frameBuffer.dumpExr(FilePath(String::fromUtf8((folder / name).string().c_str())), {}, Bucket());
    };
    EXPECT_TRUE(dumpTo("pass%pp.exr"));
    EXPECT_TRUE(std::filesystem::exists(folder / "pass7.exr"));
    // A malformed code keeps the name as it was given.
    EXPECT_TRUE(dumpTo("bad%q.exr"));
    EXPECT_TRUE(std::filesystem::exists(folder / "bad%q.exr"));
    // Characters beyond 8 bits reach the file system as UTF-8.
    EXPECT_TRUE(dumpTo("\xc4\x80\xe2\x82\xac.exr"));
    EXPECT_TRUE(std::filesystem::exists(folder / "\xc4\x80\xe2\x82\xac.exr"));
    FrameBuffer& target = fresh();
    EXPECT_TRUE(
        target.accumulateFromExr(FilePath(String::fromUtf8((folder / "\xc4\x80\xe2\x82\xac.exr").string().c_str())))
            .hasValue());
    EXPECT_FALSE(dumpTo("missing/x.exr"));
}

// The path form that writes a judged name writes exactly that name, and a failure names the file
// and its cause, leaving no file.
TEST_F(FrameBufferExrTest, AWrittenDumpKeepsItsNameAndNamesTheCauseOfAFailure) {
    init();
    stats.add(Statistic::PASSES, 0, 7);
    TemporaryFolder const folder("tessra-fb-exr");
    FilePath const stamped = folder.filePath("pass%pp.exr");
    EXPECT_EQ(frameBuffer.dumpPathFor(stamped), folder.filePath("pass7.exr"));
    frameBuffer.writeExrDump(stamped, {}, Bucket());
    std::map<std::string, std::string> const written = treeOf(folder.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.begin()->first, "pass%pp.exr");
    struct Case {
        char const* name;
        std::string file;
        Bucket bucket;
        std::string cause;
    };
    Case const cases[] = {
        {"a missing folder", "missing/x.exr", Bucket(), "No such file or directory"},
        {"a region outside the image", "outside.exr", Bucket(Pixel(1, 2), Pixel(41, 4)),
         "the region to dump holds no pixel of the image"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        std::string const message =
            messageOf([&] { frameBuffer.writeExrDump(folder.filePath(test.file), {}, test.bucket); });
        EXPECT_NE(message.find("Cannot open/read/write file '" + folder.file(test.file) + "': " + test.cause),
                  std::string::npos)
            << message;
        EXPECT_EQ(treeOf(folder.path()), written);
    }
}

TEST(ExrStatsTest, TextForm) {
    EXPECT_EQ(IFrameBuffer::ExrStats({1234, 56, 7, 8900, true}).toString(), String("1234 56 7 8900"));
    EXPECT_EQ(IFrameBuffer::ExrStats({1234, 56, 7, -1, false}).toString(), String("1234 56 7 -1"));
    struct Case {
        char const* text;
        std::uint64_t rays, samples, passes;
        std::int64_t time;
    };
    std::vector<Case> const cases = {
        {"1 2 3 4", 1, 2, 3, 4},
        {"1 2 x 4", 1, 2, 0, 0},
        {"", 0, 0, 0, 0},
        {"  5\t6\n7 -8 trailing", 5, 6, 7, -8},
        {"1 -2 3 4", 1, 0, 0, 0},
        {"18446744073709551615 18446744073709551616 1 1", 18446744073709551615ull, 0, 0, 0},
        {"1 2 3 -9223372036854775808", 1, 2, 3, std::numeric_limits<std::int64_t>::min()},
        {"1 2 3 9223372036854775808", 1, 2, 3, 0},
        {"+1 2 3 +4", 1, 2, 3, 4},
    };
    for (Case const& c : cases) {
        IFrameBuffer::ExrStats const read = IFrameBuffer::ExrStats::fromString(String(c.text));
        EXPECT_EQ(read.rays, c.rays) << c.text;
        EXPECT_EQ(read.samples, c.samples) << c.text;
        EXPECT_EQ(read.passes, c.passes) << c.text;
        EXPECT_EQ(read.renderTime, c.time) << c.text;
        EXPECT_FALSE(read.channelsMissing);
    }
}

TEST(ExrMemoryStreamsTest, BoundsOfReadsAndWrites) {
    ExrBytes bytes;
    MyOutputStream out(bytes);
    out.write("abcd", 4);
    out.seekp(2);
    out.write("XY", 2);
    EXPECT_EQ(bytes.size(), 4);
    EXPECT_EQ(out.tellp(), 4u);
    out.seekp(std::uint64_t(std::numeric_limits<int>::max()) - 1);
    EXPECT_THROW(out.write("12", 2), Iex::IoExc);
    EXPECT_EQ(bytes.size(), 4);

    MyInputStream in(bytes);
    char read[4] = {};
    EXPECT_TRUE(in.read(read, 2));
    EXPECT_EQ(std::string(read, 2), "ab");
    EXPECT_FALSE(in.read(read, 2));
    EXPECT_EQ(std::string(read, 2), "XY");
    EXPECT_THROW(in.read(read, 1), Iex::InputExc);
    in.seekg(1);
    EXPECT_EQ(*in.readMemoryMapped(1), 'b');
    in.seekg(std::numeric_limits<std::uint64_t>::max() - 1);
    try {
        in.readMemoryMapped(4);
        ADD_FAILURE() << "read past the end";
    } catch (Iex::InputExc const& error) {
        EXPECT_EQ(std::string(error.what()), "Unexpected end of file.");
    }
}

} // namespace
