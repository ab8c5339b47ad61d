#pragma once

#include "base/color/ColorTransform.h"
#include "base/common/SharedPtr.h"
#include "base/math/Float4.h"
#include "renderer/scene/materialModel/Map.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Rgb.h"
#include "renderer/structs/WideRGB.h"

#include <utility>

namespace Tessra {

// A colour or scalar input of materials, media, emission, lights and the background: a constant
// linear RGB colour and, optionally, a shared map whose value its alpha blends over the constant.
// The constant's derived forms are kept beside it, so an input without a map is read without
// arithmetic. Copies share the map. The default is the constant black without a map.
class ColorOrMap {
public:
    // The per-channel scale of a working-gamut colour used as a reflectance.
    static constexpr float ALBEDO_SCALE_R = 1.0886915f;
    static constexpr float ALBEDO_SCALE_G = 0.97938466f;
    static constexpr float ALBEDO_SCALE_B = 0.7464757f;
    static constexpr float MONO_WEIGHT = 0.33333334f;

    ColorOrMap() noexcept = default;
    explicit ColorOrMap(Rgb const& constant) noexcept { setColor(constant); }
    ColorOrMap(SharedPtr<Abstract::Map> map, Rgb const& constant) noexcept : map(std::move(map)) {
        setColor(constant);
    }

    // Stores the constant and recomputes its derived forms.
    void setColor(Rgb const& constant) noexcept {
        color = constant;
        Float4 const wide = toWide(constant.toFloat4());
        Float4 const zero(0.f);
        wideColor = WideRGB::fromFloat4(max(wide, zero));
        wideAlbedo = WideRGB::fromFloat4(min(max(wide * albedoScale(), zero), Float4(1.f)));
        mono = MONO_WEIGHT * constant.r + MONO_WEIGHT * constant.g + MONO_WEIGHT * constant.b;
        monoClamped = mono < 0.f ? 0.f : (mono > 1.f ? 1.f : mono);
    }

    // Replaces the map; the constant and its derived forms stay.
    void setMap(SharedPtr<Abstract::Map> const& newMap) noexcept { map = newMap; }

    // a * C + (1 - a) * color.
    Rgb evalColor(IShadeContext const& context, TextureCache* const cache) const {
        if (!map) {
            return color;
        }
        float alpha = 0.f;
        Rgb const value = map->evalColor(context, cache, alpha);
        return Rgb::fromFloat4(blend(value.toFloat4(), color.toFloat4(), alpha));
    }

    // a * max(0, M C) + (1 - a) * wideColor.
    WideRGB evalWideColor(IShadeContext const& context, TextureCache* const cache) const {
        if (!map) {
            return wideColor;
        }
        float alpha = 0.f;
        Rgb const value = map->evalColor(context, cache, alpha);
        Float4 const wide = max(toWide(value.toFloat4()), Float4(0.f));
        return WideRGB::fromFloat4(blend(wide, wideColor.toFloat4(), alpha));
    }

    // a * ((M clamp(C, 0, 1)) K) + (1 - a) * wideAlbedo; the scaled map colour is not clamped again.
    WideRGB evalWideAlbedo(IShadeContext const& context, TextureCache* const cache) const {
        if (!map) {
            return wideAlbedo;
        }
        float alpha = 0.f;
        Rgb const value = map->evalColor(context, cache, alpha);
        return WideRGB::fromFloat4(blend(mapAlbedo(value), wideAlbedo.toFloat4(), alpha));
    }

    // a * m + (1 - a) * mono.
    float evalMono(IShadeContext const& context, TextureCache* const cache) const {
        if (!map) {
            return mono;
        }
        float alpha = 0.f;
        float const value = map->evalMono(context, cache, alpha);
        return alpha * value + (1.f - alpha) * mono;
    }

    // a * clamp(m, 0, 1) + (1 - a) * monoClamped.
    float evalMonoClamped(IShadeContext const& context, TextureCache* const cache) const {
        if (!map) {
            return monoClamped;
        }
        float alpha = 0.f;
        float const value = map->evalMono(context, cache, alpha);
        float const clamped = value < 0.f ? 0.f : (value > 1.f ? 1.f : value);
        return alpha * clamped + (1.f - alpha) * monoClamped;
    }

    // The map's normal offset; zero without a map.
    Dir evalBump(IShadeContext const& context, TextureCache* const cache) const {
        return map ? map->evalBump(context, cache) : Dir(0.f, 0.f, 0.f);
    }

    // A map colour as a reflectance in the working gamut: (M clamp(c, 0, 1)) K.
    static Float4 mapAlbedo(Rgb const& value) noexcept {
        Float4 const clamped = min(max(value.toFloat4(), Float4(0.f)), Float4(1.f));
        return toWide(clamped) * albedoScale();
    }

    // M c: linear RGB to the wide working gamut.
    static Float4 toWide(Float4 const& value) noexcept { return linRGB2linWideRGBMatrix.transformPoint(value); }

    static Float4 albedoScale() noexcept { return Float4(ALBEDO_SCALE_R, ALBEDO_SCALE_G, ALBEDO_SCALE_B, 0.f); }

    SharedPtr<Abstract::Map> map;
    Rgb color;
    // color in the wide working gamut, each channel at least 0.
    WideRGB wideColor;
    // color in the wide working gamut as a reflectance, each channel in [0, 1].
    WideRGB wideAlbedo;
    float mono = 0.f;
    // mono limited to [0, 1].
    float monoClamped = 0.f;

private:
    static Float4 blend(Float4 const& value, Float4 const& constant, float const alpha) noexcept {
        return value * Float4(alpha) + constant * Float4(1.f - alpha);
    }
};

} // namespace Tessra
