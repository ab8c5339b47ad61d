#include "renderer/frameBuffer/FbExrNames.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "tests/renderer/renderers/RendererFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExrImage.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/FilmSamples.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

constexpr int WIDTH = 24;
constexpr int HEIGHT = 16;

// A furnace rendered with four elements (five channels); then splatting is switched on through the
// settings, and the splats a light tracer would leave are added.
class RenderedFrameBuffer : public RenderSession {
public:
    RenderedFrameBuffer() : RenderSession(WIDTH, HEIGHT) {
        setInt(SettingId::ProgressivePassLimit, 2);
        addFurnace();
        for (auto const& [type, name] : std::vector<std::pair<char const*, char const*>>{
                 {"Normals", "normals"}, {"ZDepth", "depth"}, {"Albedo", "albedo"}, {"WorldPosition", "position"}}) {
            RenderElementData data;
            data.typeName = type;
            data.name = name;
            elements.push(createRenderElement(data));
        }
        prepare(Pos(0.1f, -0.2f, 0.05f), WideRGB(1.f), elements);
        render();
        settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::LightTracer);
        frameBuffer.initFb(&settings, elements);
        // Four paths per pixel: the splats' weight is 0.25.
        FilmSamples::trace(frameBuffer, 4 * WIDTH * HEIGHT,
                         [](Pixel const p) { return Rgb(0.01f * float(p.x), 0.02f * float(p.y), 0.5f); });
    }

    // A frame buffer of the same settings and elements without samples.
    FrameBuffer& fresh() {
        target.initFb(&settings, elements);
        target.clearFb(Bucket(Pixel::ZERO, target.getImageSize()), false);
        return target;
    }

    ExrBytes dump(FrameBuffer const& source, Bucket const& bucket = Bucket()) const {
        ExrBytes bytes;
        EXPECT_TRUE(source.dumpExr(bytes, {}, bucket));
        return bytes;
    }

    Stack<SharedPtr<IRenderElement>> elements;
    Stats targetStats;
    FrameBuffer target{&targetStats, false};
};

// Every value of two images: bit for bit, the alpha and (with `meansWithinUlp`) the channels'
// means within one unit in the last place.
void expectSameImages(ExrImage const& a, ExrImage const& b, bool const meansWithinUlp) {
    ASSERT_EQ(a.planes.size(), b.planes.size());
    for (auto const& [name, plane] : a.planes) {
        std::vector<float> const& other = b.planes.at(name);
        bool const loose = name == "A" || (meansWithinUlp && name != WEIGHTS_CHANNEL_NAME &&
                                           name.rfind(SPLATTING_CHANNEL_NAME, 0) != 0);
        for (std::size_t i = 0; i < plane.size(); ++i) {
            ASSERT_TRUE(loose ? withinUlp(plane[i], other[i]) : sameBits(plane[i], other[i]))
                << name << " " << i << ": " << plane[i] << " " << other[i];
        }
    }
}

TEST(FrameBufferExrRoundTripTest, ARenderedFrameBufferDumpsMergesAndDumpsAgain) {
    RenderedFrameBuffer rendered;
    FrameBuffer const& source = rendered.frameBuffer;
    ASSERT_EQ(FilmProbe::channelCount(source), 5);
    ASSERT_TRUE(source.film().splatting());
    ASSERT_GT(FilmProbe::channel(source, 0)(3, 3).w, 0.f);
    ASSERT_GT(FilmProbe::channel(source, 1)(3, 3).w, 0.f);
    ExrBytes const whole = rendered.dump(source);
    ExrImage const original = readExrImage(whole);

    FrameBuffer& merged = rendered.fresh();
    ASSERT_TRUE(merged.accumulateFromExr(whole).hasValue());
    expectSameImages(original, readExrImage(rendered.dump(merged)), false);

    // Two strips give the whole.
    FrameBuffer& strips = rendered.fresh();
    ASSERT_TRUE(strips.accumulateFromExr(rendered.dump(source, Bucket(Pixel(0, 0), Pixel(WIDTH, 5)))).hasValue());
    ASSERT_TRUE(strips.accumulateFromExr(rendered.dump(source, Bucket(Pixel(0, 5), Pixel(WIDTH, HEIGHT)))).hasValue());
    expectSameImages(original, readExrImage(rendered.dump(strips)), false);

    // Merged twice: twice the weights and the alpha sums, the same means.
    FrameBuffer& twice = rendered.fresh();
    ASSERT_TRUE(twice.accumulateFromExr(whole).hasValue());
    ASSERT_TRUE(twice.accumulateFromExr(whole).hasValue());
    for (std::int64_t i = 0; i < FilmProbe::alphaSums(source).pixelCount(); ++i) {
        ASSERT_EQ(FilmProbe::channel(twice, 0)[i].w, 2.f * FilmProbe::channel(source, 0)[i].w) << i;
        ASSERT_TRUE(withinUlp(FilmProbe::alphaSums(twice)[i], 2.f * FilmProbe::alphaSums(source)[i])) << i;
    }
    ExrImage doubled = readExrImage(rendered.dump(twice));
    for (float& weight : doubled.planes.at(WEIGHTS_CHANNEL_NAME)) {
        weight *= 0.5f;
    }
    for (std::string const lane : {"R", "G", "B"}) {
        for (float& splat : doubled.planes.at(SPLATTING_CHANNEL_NAME + lane)) {
            splat *= 0.5f;
        }
    }
    expectSameImages(original, doubled, true);
}

} // namespace
