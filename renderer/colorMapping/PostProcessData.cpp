/*
 * Collects the colour-mapping and denoise settings into the plain values from which a ColorMapping
 * can be constructed.
 */
#include "renderer/colorMapping/PostProcessData.h"

#include "renderer/api/Settings.h"

namespace Tessra {

namespace {

// The larger of 1e-6 and the component; a component that is not a number stays as it is.
float atLeastTiny(float const component) {
    // The floor keeps a zero or negative tint from producing an all-zero or negated row in
    // ColorMapping's colour matrix, which has to be inverted.
    return component < 1e-6f ? 1e-6f : component;
}

} // namespace

PostProcessData Abstract::Settings::getPostProcessData() const {
    PostProcessData data;
    data.gamma = value<SettingId::ColorMapGamma>();
    data.highlightCompression = value<SettingId::ColorMapHighlightCompression>();
    data.colorTemp = value<SettingId::ColorMapColorTemp>();
    data.contrast = value<SettingId::ColorMapContrast>();
    Float4 const tint = value<SettingId::ColorMapTint>();
    data.tint = Rgb(atLeastTiny(tint[0]), atLeastTiny(tint[1]), atLeastTiny(tint[2]));
    data.usePhotographic = value<SettingId::ColorMapUsePhotographic>();
    data.fStop = value<SettingId::ColorMapFStop>();
    // The setting is the reciprocal of the exposure time: a shutter speed of 50 becomes 0.02
    // seconds.
    data.shutterTime = 1.f / value<SettingId::ColorMapShutterSpeed>();
    data.iso = value<SettingId::ColorMapIso>();
    data.simpleExposure = value<SettingId::ColorMapSimpleExposure>();
    data.denoiseBlendAmount = value<SettingId::DenoiseBlendAmount>();
    return data;
}

} // namespace Tessra
