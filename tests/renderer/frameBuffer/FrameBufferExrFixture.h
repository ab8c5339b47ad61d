#pragma once

#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/ExrImage.h"
#include "tests/support/FrameBufferAccess.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra::Testing {

// A frame buffer with distinct values in every channel and plane, and a second one of the same
// settings to merge into.
class FrameBufferExrFixture : public FrameBufferFixture {
protected:
    static constexpr std::int64_t SPLAT_PATHS_PER_PIXEL = 8;

    // Channel c's pixel (x, y) gets the means (c + x / 64, y / 32, 0.25 + c) and the weight
    // 1 + (x + y) % 3, except for every seventh pixel, which has no samples (all 0); the alpha sum is
    // 0.75 times the beauty's weight, the splats (x, y / 2, 2, 0) from 8 paths per pixel (their
    // weight 0.125).
    static void fill(FrameBuffer& target) {
        Pixel const size = target.getImageSize();
        for (int c = 0; c < FrameBufferAccess::channels(target).size(); ++c) {
            for (int y = 0; y < size.y; ++y) {
                for (int x = 0; x < size.x; ++x) {
                    bool const empty = (x + size.x * y) % 7 == 3;
                    float const weight = empty ? 0.f : float(1 + (x + y) % 3);
                    Rgb value = empty ? Rgb() : Rgb(float(c) + float(x) / 64.f, float(y) / 32.f, 0.25f + float(c));
                    value.w = weight;
                    FrameBufferAccess::channels(target)[c].pixels(x, y) = value;
                    if (c == 0) {
                        FrameBufferAccess::alphaPlane(target)[std::int64_t(y) * size.x + x] = 0.75f * weight;
                    }
                }
            }
        }
        for (int y = 0; y < size.y && target.film().splatting(); ++y) {
            for (int x = 0; x < size.x; ++x) {
                FrameBufferAccess::splattingPlane(target)(x, y) = Rgb(float(x), 0.5f * float(y), 2.f);
            }
        }
        FrameBufferAccess::setLocalSplatPaths(
            target, target.film().splatting() ? SPLAT_PATHS_PER_PIXEL * std::int64_t(size.x) * size.y : 0);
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
