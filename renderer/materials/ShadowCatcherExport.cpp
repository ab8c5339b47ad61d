#include "base/common/Optional.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/materials/MaterialExport.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/materials/ShadowCatcherMtlData.h"
#include "renderer/materials/maps/DiffuseScMap.h"
#include "renderer/materials/maps/ProjMap.h"
#include "renderer/settingIds/EnumDefinition.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace Tessra {

namespace {

// A reflection colour at least this strong makes the catcher reflect.
constexpr float PRESENCE_THRESHOLD = 1e-6f;
// How many floats on each side of a guess the search for a shadow amount tries.
constexpr int AMOUNT_SEARCH_STEPS = 8;

ProjMap const* projectionOf(ColorOrMap const& input) {
    return dynamic_cast<ProjMap const*>(input.map.get());
}

// The input with its projection taken off: the projected map over the input's own constant.
ColorOrMap unprojected(ColorOrMap const& input) {
    ProjMap const* const projection = projectionOf(input);
    return projection ? ColorOrMap(projection->inner, input.color) : input;
}

bool sameBits(float const a, float const b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The float near one of the guesses for which `matches` holds: of the first guess that has one
// within AMOUNT_SEARCH_STEPS floats, the one with the shortest text, the nearest of equally short.
template <typename Matches>
Optional<float> searchAmount(std::initializer_list<float> const guesses, Matches const& matches) {
    float const infinity = std::numeric_limits<float>::infinity();
    for (float const guess : guesses) {
        if (!std::isfinite(guess)) {
            continue;
        }
        Optional<float> best;
        int bestLength = 0;
        auto const consider = [&](float const amount) {
            if (!matches(amount)) {
                return;
            }
            int const length = floatText(amount).length();
            if (!best || length < bestLength) {
                best = amount;
                bestLength = length;
            }
        };
        consider(guess);
        float below = guess;
        float above = guess;
        for (int step = 0; step < AMOUNT_SEARCH_STEPS; ++step) {
            below = std::nextafter(below, -infinity);
            above = std::nextafter(above, infinity);
            consider(below);
            consider(above);
        }
        if (best) {
            return best;
        }
    }
    return Optional<float>();
}

// createMaterial divides the diffuse reflectance by the shadow amount a as the scale 1 / a. The
// amount written is one whose scale, read back, is the catcher's scale exactly: the reciprocal
// of a reciprocal is not always the number itself.
float amountForScale(float const scale) {
    float const guess = 1.f / scale;
    Optional<float> const amount = searchAmount({guess}, [scale](float const a) { return sameBits(1.f / a, scale); });
    return amount ? *amount : guess;
}

// An amount whose scale lies inside the range that a fully clamped colour allows: a channel at
// the upper bound needs light x scale >= 1, one at the lower bound light x scale <= 0.01. NaN when
// the range is empty.
float clampedRangeGuess(Rgb const& light, Rgb const& reflectance) {
    float const lit[3] = {light.r, light.g, light.b};
    float const reflected[3] = {reflectance.r, reflectance.g, reflectance.b};
    float lowest = 0.f;
    float highest = std::numeric_limits<float>::infinity();
    for (int c = 0; c < 3; ++c) {
        if (!(lit[c] > 0.f)) {
            continue;
        }
        if (reflected[c] == DiffuseScMap::MAX_REFLECTANCE) {
            lowest = std::fmax(lowest, DiffuseScMap::MAX_REFLECTANCE / lit[c]);
        } else if (reflected[c] == DiffuseScMap::MIN_REFLECTANCE) {
            highest = std::fmin(highest, DiffuseScMap::MIN_REFLECTANCE / lit[c]);
        }
    }
    if (!(lowest <= highest)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    float const scale = std::isinf(highest) ? (lowest > 0.f ? 2.f * lowest : 1.f)
                                            : (lowest > 0.f ? std::sqrt(lowest * highest) : 0.5f * highest);
    return 1.f / scale;
}

// Without a self-illumination map the scale shows only in the diffuse colour, light x scale kept
// in [0.01, 1] per channel. The amount written is one that rebuilds that colour from the light:
// guessed from each channel that was not clamped, then from inside the range the clamped channels
// allow, then from the means of the two colours, then an infinite scale.
float amountForColors(Rgb const& light, ColorOrMap const& diffuse) {
    Rgb const& reflectance = diffuse.color;
    auto const rebuilds = [&](float const amount) {
        float const scale = 1.f / amount;
        return sameBits(DiffuseScMap::reflectance(light.r, scale), reflectance.r) &&
               sameBits(DiffuseScMap::reflectance(light.g, scale), reflectance.g) &&
               sameBits(DiffuseScMap::reflectance(light.b, scale), reflectance.b);
    };
    auto const channelGuess = [](float const lit, float const reflected) {
        bool const clamped = !(reflected > DiffuseScMap::MIN_REFLECTANCE && reflected < DiffuseScMap::MAX_REFLECTANCE);
        return clamped || lit == 0.f ? std::numeric_limits<float>::quiet_NaN() : lit / reflected;
    };
    ColorOrMap const lightInput(light);
    float const meanRatio = lightInput.mono / diffuse.mono;
    Optional<float> const amount =
        searchAmount({channelGuess(light.r, reflectance.r), channelGuess(light.g, reflectance.g),
                      channelGuess(light.b, reflectance.b), clampedRangeGuess(light, reflectance), meanRatio, 0.f},
                     rebuilds);
    return amount ? *amount : meanRatio;
}

} // namespace

namespace Detail {

void exportShadowCatcher(NativeMtl const& material, IResourceManager& manager, XmlWriterNode& node) {
    using ShadingMode = ShadowCatcherMtlData::ShadingMode;
    NativeMtlData const& data = material.data;
    node.addAttribute("class", "ShadowCatcher");

    ShadingMode shading =
        material.shadowCatcherMode == ShadowCatcherMode::Composite ? ShadingMode::Composite : ShadingMode::Final;
    if (data.alphaMode == AlphaInteraction::Transparent) {
        shading = ShadingMode::FinalNoAlpha;
    }
    node.addChild("shadingMode", enumToString(shading));

    ColorOrMap reflection[3] = {data.reflectColor, data.reflectIor, data.reflectGlossiness};
    bool const projectsAll = projectionOf(reflection[0]) || projectionOf(reflection[1]) || projectionOf(reflection[2]);
    node.addChild("projectAllMaps", exportText(projectsAll));

    // The self-illumination as the description gave it. A map that createMaterial did not project
    // was given with the projection "None", which the reader must be told: its default projects.
    ColorOrMap const& light = data.emission.color;
    bool modeWritten = false;
    if (ProjMap const* const projection = projectionOf(light)) {
        node.addChild("projectionMode", enumToString(projection->projectMode));
        modeWritten = true;
        if (projection->offscreenHandling == ProjMap::OffscreenHandling::Override) {
            writeInput(manager, node, "offscreenOverride", projection->offscreen, false);
        }
    } else if (light.map) {
        node.addChild("projectionMode", enumToString(ShadowCatcherMtlData::ProjectMode::None));
        modeWritten = true;
    }
    writeInput(manager, node, "emission", unprojected(light), false);

    ColorOrMap const& reflectColor = reflection[0];
    if (reflectColor.map || !(reflectColor.mono < PRESENCE_THRESHOLD)) {
        for (ColorOrMap& input : reflection) {
            ProjMap const* const projection = projectionOf(input);
            if (!projection) {
                continue;
            }
            if (!modeWritten) {
                node.addChild("projectionMode", enumToString(projection->projectMode));
                modeWritten = true;
            }
            input = unprojected(input);
        }
        XmlWriterNode& reflect = node.addChild("reflect", String());
        writeInput(manager, reflect, "color", reflection[0], false);
        writeInput(manager, reflect, "ior", reflection[1], true);
        writeInput(manager, reflect, "glossiness", reflection[2], true);
    }

    DiffuseScMap const* const diffuseMap = dynamic_cast<DiffuseScMap const*>(data.diffuse.map.get());
    float const amount =
        light.map && diffuseMap ? amountForScale(diffuseMap->scale) : amountForColors(light.color, data.diffuse);
    node.addChild("shadowAmount", exportText(amount));

    if (data.bump) {
        writeMapOnly(manager, node, "bump", data.bump);
    }
}

} // namespace Detail

} // namespace Tessra
