#include "renderer/frameBuffer/PostProcessData.h"

#include "renderer/api/Settings.h"

namespace Tessra {

namespace {

float readFloat(Abstract::Settings const& settings, int const id) {
    return settings.get(id).getFloat();
}

// The larger of 1e-6 and the component; a component that is not a number stays as it is.
float atLeastTiny(float const component) {
    return component < 1e-6f ? 1e-6f : component;
}

} // namespace

PostProcessData Abstract::Settings::getPostProcessData() const {
    PostProcessData data;
    data.gamma = readFloat(*this, 330);
    data.highlightCompression = readFloat(*this, 332);
    data.colorTemp = readFloat(*this, 333);
    data.contrast = readFloat(*this, 339);
    Float4 const tint = get(344).getVec3();
    data.tint = Rgb(atLeastTiny(tint[0]), atLeastTiny(tint[1]), atLeastTiny(tint[2]));
    data.usePhotographic = get(345).getBool();
    data.fStop = readFloat(*this, 342);
    data.shutterTime = 1.f / readFloat(*this, 343);
    data.iso = readFloat(*this, 341);
    data.simpleExposure = readFloat(*this, 340);
    data.denoiseBlendAmount = readFloat(*this, 993);
    return data;
}

} // namespace Tessra
