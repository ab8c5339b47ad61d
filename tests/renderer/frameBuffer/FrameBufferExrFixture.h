#pragma once

#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/ExrImage.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/FilmSamples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tessra::Testing {

// A frame buffer with distinct values in every channel and plane, and a second one of the same
// settings to merge into.
class FrameBufferExrFixture : public FrameBufferFixture {
protected:
    static constexpr std::int64_t SPLAT_PATHS_PER_PIXEL = 8;

    // The state of a frame whose channel c's pixel (x, y) holds the means (c + x / 64, y / 32,
    // 0.25 + c) with the weight 1 + (x + y) % 3, except for every seventh pixel, which has no samples
    // (all 0); the alpha sum is 0.75 times the beauty's weight, the splats (x, y / 2, 2) from 8
    // paths per pixel (their weight 0.125). Made as a render makes it: the target is cleared and its
    // frame started, then each pixel takes one sample of its weight and the engine traces the
    // paths. The values have so few bits that value * weight / weight gives each mean exactly.
    static void fill(FrameBuffer& target) {
        Pixel const size = target.getImageSize();
        target.clearFb(Bucket(Pixel::ZERO, size), false);
        target.film().startFrame();
        FrameLayout const& layout = target.layout();
        std::vector<Rgb> values(std::size_t(layout.elementCount()));
        Iterator<Rgb const> const entries(values.data());
        {
            Film::ChunkHold const gate = target.film().holdForChunk();
            for (int y = 0; y < size.y; ++y) {
                for (int x = 0; x < size.x; ++x) {
                    if ((x + size.x * y) % 7 == 3) {
                        continue;
                    }
                    auto const meansOf = [x, y](int const c) {
                        return Rgb(float(c) + float(x) / 64.f, float(y) / 32.f, 0.25f + float(c));
                    };
                    for (int c = 1; c < layout.channelCount(); ++c) {
                        Rgb& value = values[std::size_t(layout.channel(c).elementIndex)];
                        value = meansOf(c);
                        value.w = 1.f;
                    }
                    target.film().accumulate(Pixel(x, y), meansOf(0), 0.75f, float(1 + (x + y) % 3), &entries);
                }
            }
        }
        if (target.film().splatting()) {
            FilmSamples::trace(target, SPLAT_PATHS_PER_PIXEL * std::int64_t(size.x) * size.y,
                             [](Pixel const p) { return Rgb(float(p.x), 0.5f * float(p.y), 2.f); });
        }
    }

    ExrBytes dump(FrameBuffer const& source, Bucket const& bucket = Bucket(),
                  IFrameBuffer::ExrStats const& record = IFrameBuffer::ExrStats()) const {
        ExrBytes bytes;
        EXPECT_TRUE(source.dumpExr(bytes, record, bucket));
        return bytes;
    }

    // The second frame buffer with the current settings and elements, no samples and no light
    // paths, as at the start of a frame.
    FrameBuffer& fresh() {
        other.initFb(&settings, userElements);
        other.clearFb(Bucket(Pixel::ZERO, other.getImageSize()), false);
        other.film().startFrame();
        return other;
    }

    void init(std::vector<SharedPtr<IRenderElement>> const& elements = {}) {
        userElements = Stack<SharedPtr<IRenderElement>>();
        for (SharedPtr<IRenderElement> const& e : elements) {
            userElements.push(e);
        }
        frameBuffer.initFb(&settings, userElements);
    }

    void enableSplatting() { settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::LightTracer); }

    Stack<SharedPtr<IRenderElement>> userElements;
    Stats otherStats;
    FrameBuffer other{&otherStats, false};
};

} // namespace Tessra::Testing
