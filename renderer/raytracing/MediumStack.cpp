/*
 * Works out which participating medium lies on each side of a path vertex, from the vertex before
 * it and the material just hit. resolveMedia first settles the medium the ray travelled in and the
 * list of entered media, then uses that list to decide whether the hit surface is being entered or
 * left, which gives the medium behind it. Media come from material inputs evaluated at the current
 * context, with the scene's global medium or vacuum as the fallback. The medium stored as behind
 * at one vertex becomes current at the next one when the ray crosses the surface.
 */
#include "renderer/raytracing/MediumStack.h"

#include "base/color/ColorTransform.h"
#include "base/math/Float4Functions.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/materialModel/Material.h"

namespace Tessra {

namespace {

CachedMedium makeNullMedium() {
    CachedMedium medium;
    medium.refractIor = 1.f;
    medium.reflectIor = 1.f;
    return medium;
}

// An input in the working space as a reflectance: a map's colour clamped to [0, 1], converted and
// scaled, blended by the map's alpha over the constant, converted and scaled without clamping.
Float4 evaluate(ColorOrMap const& value, ShadeContext const& context, TextureCache* const cache) {
    Float4 const constant = ColorOrMap::toWide(value.color.toFloat4()) * ColorOrMap::albedoScale();
    if (!value.map) {
        return constant;
    }
    float alpha = 0.f;
    Rgb const color = value.map->evalColor(context, cache, alpha);
    return ColorOrMap::mapAlbedo(color) * Float4(alpha) + constant * Float4(1.f - alpha);
}

float evaluateIor(ColorOrMap const& ior, ShadeContext const& context, TextureCache* const cache) {
    return normalizeIor(ior.evalMono(context, cache));
}

// The medium of the material, entered through the instance.
CachedMedium mediumOf(Abstract::Material* const material, SceneInstance const* const instance,
                      ShadeContext const& context, TextureCache* const cache) {
    Abstract::Material::Medium const& data = material->medium;
    CachedMedium medium;
    Float4 extinction = data.attenuationCoef.toFloat4();
    Float4 albedo = data.albedo.toFloat4();
    // One mapped input is enough to evaluate both again here; with no map, the coefficients
    // already stored in the material are used as they are.
    if (data.attenuationColor.map || data.scatteringAlbedo.map) {
        Float4 const attenuation = evaluate(data.attenuationColor, context, cache);
        albedo = evaluate(data.scatteringAlbedo, context, cache);
        // This inverts exponential attenuation over the given distance: a colour of 0.5 at
        // distance 2 gives 0.693 / 2 = 0.347 per unit. The floor of 0.0001 keeps the logarithm
        // finite for black, and the outer max stops a colour above 1 from giving a negative
        // extinction.
        extinction = max(-log(max(attenuation, Float4(0.0001f))) / Float4(data.attenuationDist), Float4(0.f));
    }
    medium.extinction = WideRGB::fromFloat4(extinction);
    medium.emission = data.emission;
    medium.meanCosine = data.meanCosine;
    medium.refractIor = evaluateIor(data.refractIor, context, cache);
    medium.reflectIor = evaluateIor(data.fresnelIor, context, cache);
    // The comparison yields a bit mask per channel, so the AND below zeroes the albedo wherever
    // nothing is extinguished.
    Float4 const scatters = _mm_cmpgt_ps(extinction, Float4(0.f));
    medium.albedo = WideRGB::fromFloat4(_mm_and_ps(albedo, scatters));
    medium.flags = data.flags;
    medium.material = material;
    medium.instance = instance;
    return medium;
}

CachedMedium globalMedium(ShadeContext const& context, TextureCache* const cache) {
    Scene const* const scene = context.parts.scene;
    Abstract::Material* const material = scene ? scene->globalMedium.get() : nullptr;
    return material ? mediumOf(material, nullptr, context, cache) : NULL_MEDIUM;
}

} // namespace

CachedMedium const NULL_MEDIUM = makeNullMedium();

float normalizeIor(float const ior) {
    if (ior >= 1.f) {
        return ior;
    }
    // Zero and negative inputs end here too, so the reciprocal below is not taken of them; 0.5,
    // for example, passes on and becomes 2.
    if (ior < 0.001f) {
        return 999.99994f;
    }
    return 1.f / ior;
}

MediumStack::MediumStack(MediumStack const& other) : count(other.count), behind(other.behind), current(other.current) {
    for (int k = 0; k < count; ++k) {
        entries[k] = other.entries[k];
    }
}

MediumStack& MediumStack::operator=(MediumStack const& other) {
    // Entries from the new count upwards keep their old contents, so readers must go by count.
    count = other.count;
    behind = other.behind;
    current = other.current;
    for (int k = 0; k < count; ++k) {
        entries[k] = other.entries[k];
    }
    return *this;
}

void MediumStack::resolveMedia(ShadeContext const& context, TextureCache* const cache, MediumStack const* const previous,
                               Abstract::Material* const crossedMaterial, bool const crossed) {
    // A ray that hit nothing ends up in the global medium with an empty list. Only the two indices
    // of behind are written here.
    if (!context.primitive) {
        count = 0;
        current = globalMedium(context, cache);
        behind.refractIor = current.refractIor;
        behind.reflectIor = current.reflectIor;
        return;
    }

    if (crossed && previous) {
        current = previous->behind;
        count = 0;
        // Entries are matched by material, not by instance. With [A, B], crossing B leaves [A],
        // while crossing C keeps both, so A is dropped and the list becomes [B, C]. The previous
        // stack must be a different object, because count is reset before its entries are read.
        for (int k = 0; k < previous->count; ++k) {
            if (previous->entries[k].material != crossedMaterial) {
                entries[count++] = previous->entries[k];
            }
        }
        if (count == previous->count) {
            // Nothing was left: the ray entered a medium. A full stack forgets its oldest entry.
            if (count == CAPACITY) {
                entries[0] = entries[1];
                count = 1;
            }
            entries[count++] = current;
        }
    } else if (previous) {
        // The ray stayed on its side of the surface, so it still travels in the same medium.
        current = previous->current;
        count = previous->count;
        for (int k = 0; k < count; ++k) {
            entries[k] = previous->entries[k];
        }
    } else {
        count = 0;
        current = globalMedium(context, cache);
    }

    Abstract::Material* const material = context.material;
    if (!material || !material->enclosesMedium) {
        float const ior = material ? evaluateIor(material->medium.fresnelIor, context, cache) : 1.f;
        behind.refractIor = ior;
        behind.reflectIor = ior;
        return;
    }
    bool inside = false;
    for (int k = 0; k < count; ++k) {
        inside = inside || entries[k].material == material;
    }
    if (inside) {
        // Leaving the newest medium uncovers the one below it, or the global medium if there is
        // none. Leaving an older one keeps the newest: with [A, B], hitting B gives A behind, and
        // hitting A gives B.
        int const below = entries[count - 1].material == material ? count - 2 : count - 1;
        behind = below >= 0 ? entries[below] : globalMedium(context, cache);
    } else {
        behind = mediumOf(material, context.instance, context, cache);
    }
}

} // namespace Tessra
