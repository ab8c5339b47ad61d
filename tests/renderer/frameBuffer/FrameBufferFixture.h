/*
 * Builds a frame buffer over test-owned settings and statistics, and gives derived tests short
 * ways to fill and inspect it. The constructor writes settings only; init is what hands them to
 * the frame buffer, so a test sets the image size and other values first, then calls init, then
 * accumulates samples. Elements made by the factory helper go into init, and their position there
 * is the index used for readouts.
 */
#pragma once

#include "base/common/SharedPtr.h"
#include "base/common/Stack.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "renderer/stats/Stats.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/MapSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tessra::Testing {

// A frame buffer over map settings with adaptivity and denoising off by default, and helpers to
// make host elements and read pixels.
class FrameBufferFixture : public ::testing::Test {
protected:
    using Property = Abstract::Settings::Property;

    FrameBufferFixture() {
        settings.setValue<SettingId::AdaptivityEnable>(false);
        settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::None);
        setImageSize(40, 30);
    }

    void setImageSize(int const width, int const height) {
        settings.setValue<SettingId::ImageWidth>(width);
        settings.setValue<SettingId::ImageHeight>(height);
    }

    static SharedPtr<IRenderElement> element(char const* typeName, char const* name) {
        RenderElementData data;
        data.typeName = typeName;
        data.name = name;
        return createRenderElement(data);
    }

    // May be called again after a settings change, to set up the same frame buffer anew. Without
    // arguments there are no host elements.
    void init(std::vector<SharedPtr<IRenderElement>> const& elements = {}) {
        Stack<SharedPtr<IRenderElement>> list;
        for (SharedPtr<IRenderElement> const& e : elements) {
            list.push(e);
        }
        frameBuffer.initFb(&settings, list);
    }

    Rgb pixel(int const channel, int const x, int const y) const {
        return FilmProbe::channel(frameBuffer, channel)(x, y);
    }

    // Every channel's names in order.
    std::vector<std::string> channelNames() const {
        std::vector<std::string> names;
        for (int c = 0; c < frameBuffer.layout().channelCount(); ++c) {
            names.push_back(String::toNative(frameBuffer.layout().channel(c).name).cStr());
        }
        return names;
    }

    // The channel map's entry of every element, the beauty (-1) first.
    std::vector<int> channelMap() const {
        // With two host elements this holds three entries, for the indices -1, 0 and 1.
        std::vector<int> map;
        for (int element = -1; element < frameBuffer.layout().elementCount(); ++element) {
            map.push_back(frameBuffer.layout().channelMapEntry(element));
        }
        return map;
    }

    // settings and stats are declared before frameBuffer, which is given their addresses: members
    // are destroyed in reverse order, so both outlive it.
    MapSettings settings;
    Stats stats;
    FrameBuffer frameBuffer{&stats, false};
};

} // namespace Tessra::Testing
