/*
 * Builds a small frame buffer and turns its state into a byte vector, so that the states before
 * and after a merge can be compared with a plain ==. The constructor stores the settings before it
 * hands them to initFb together with the single render element, and ends in restart, which also
 * brings the buffer back to a started, cleared frame between inputs.
 */
#include "tests/fuzz/harnesses/MasterFrameBuffer.h"

#include "renderer/renderElements/RenderElementData.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "tests/support/FilmProbe.h"

namespace Tessra::Fuzzing {

MasterFrameBuffer::MasterFrameBuffer() {
    settings.setValue<SettingId::AdaptivityEnable>(false);
    settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::None);
    settings.setValue<SettingId::ImageWidth>(WIDTH);
    settings.setValue<SettingId::ImageHeight>(HEIGHT);
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::LightTracer);
    RenderElementData albedo;
    albedo.typeName = "Albedo";
    albedo.name = "albedo";
    Stack<SharedPtr<IRenderElement>> elements;
    elements.push(createRenderElement(albedo));
    frameBuffer.initFb(&settings, elements);
    restart();
}

void MasterFrameBuffer::restart() {
    frameBuffer.clearFb(Bucket(Pixel::ZERO, frameBuffer.getImageSize()), false);
    frameBuffer.film().startFrame();
}

std::vector<unsigned char> MasterFrameBuffer::content() const {
    using Testing::FilmProbe;
    std::vector<unsigned char> bytes;
    // Raw bytes are gathered, not values, so a change from 0 to -0 counts as a difference, while a
    // NaN with unchanged bits does not.
    auto const append = [&](void const* data, std::size_t const size) {
        auto const* const first = static_cast<unsigned char const*>(data);
        bytes.insert(bytes.end(), first, first + size);
    };
    for (int c = 0; c < FilmProbe::channelCount(frameBuffer); ++c) {
        auto const pixels = FilmProbe::channel(frameBuffer, c);
        append(pixels.data(), sizeof(Rgb) * std::size_t(pixels.pixelCount()));
    }
    auto const alphaSums = FilmProbe::alphaSums(frameBuffer);
    append(alphaSums.data(), sizeof(float) * std::size_t(alphaSums.pixelCount()));
    auto const splats = FilmProbe::splats(frameBuffer);
    append(splats.data(), sizeof(Rgb) * std::size_t(splats.pixelCount()));
    // The path counts are kept per row, not per pixel: 8 rows add 8 x 8 = 64 bytes.
    for (int y = 0; y < frameBuffer.getImageSize().y; ++y) {
        std::int64_t const paths = frameBuffer.film().splatPaths(y);
        append(&paths, sizeof(paths));
    }
    return bytes;
}

} // namespace Tessra::Fuzzing
