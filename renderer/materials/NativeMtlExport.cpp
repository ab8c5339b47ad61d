/*
 * Writes a native material as XML, leaving out what equals a default-constructed description.
 * exportMtl hands shadow catchers to their own layout and otherwise goes through the groups in a
 * fixed order: a `has...` test decides whether a group appears, and the matching `write...`
 * function adds its node and children. Colours, maps and files pass through the resource manager,
 * while plain values become text directly. The helpers in Detail are shared with other material
 * exports, such as that of the layered material.
 */
#include "base/math/AffineTm.h"
#include "base/string/ToStr.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/materials/MaterialExport.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/settingIds/EnumDefinition.h"

namespace Tessra {

namespace {

// The middle of the shutter interval, at which animated values are exported.
constexpr float MID_SHUTTER = 0.5f;

// The description every value is compared with: a value equal to its default is not written.
NativeMtlData const& defaults() {
    // Built once, on the first call, and then shared by every comparison; being local to the
    // function, it does not depend on the initialisation order of other statics.
    static NativeMtlData const DEFAULTS;
    return DEFAULTS;
}

// Looks only at the default's colour; a map on the input is already a difference by itself.
bool differs(ColorOrMap const& input, ColorOrMap const& defaultInput) noexcept {
    return Detail::inputDiffers(input, defaultInput.color);
}

// NaN differs from everything.
bool differs(float const value, float const defaultValue) noexcept {
    return !(value == defaultValue);
}

// The comparison is exact, without a tolerance, so even a tiny change in one channel is exported.
bool differs(Rgb const& value, Rgb const& defaultValue) noexcept {
    return differs(value.r, defaultValue.r) || differs(value.g, defaultValue.g) || differs(value.b, defaultValue.b);
}

// Writes the value as the word that enumToString gives for it, not as a number.
template <typename E>
void writeWord(XmlWriterNode& parent, char const* const name, E const value) {
    parent.addChild(name, Detail::enumToString(value));
}

// A group is written when one of its values differs from the default, so that reading the export
// back restores every value; within a group each child keeps its own condition.
bool hasReflect(NativeMtlData const& d) {
    // These tests do not ask whether the material reflects at all. A description with a default
    // reflection colour but a changed ior still gets its group, although the constructor may see
    // no reflection in it.
    NativeMtlData const& n = defaults();
    return differs(d.reflectColor, n.reflectColor) || differs(d.reflectIor, n.reflectIor) ||
           differs(d.reflectGlossiness, n.reflectGlossiness) || differs(d.anisotropy, n.anisotropy) ||
           differs(d.anisoRotation, n.anisoRotation) || d.bsdfType != n.bsdfType ||
           d.anisotropyOrientationMode != n.anisotropyOrientationMode ||
           d.anisotropyOrientationMappingChannel != n.anisotropyOrientationMappingChannel;
}

// A changed glass mode is enough to bring out the group, even when the refraction colour is the
// default one.
bool hasRefract(NativeMtlData const& d) {
    NativeMtlData const& n = defaults();
    return differs(d.refractColor, n.refractColor) || differs(d.refractGlossiness, n.refractGlossiness) ||
           differs(d.refractIor, n.refractIor) || d.glassMode != n.glassMode;
}

// Either input counts, regardless of the conservation flag, which makes the material itself look
// at just one of them.
bool hasTranslucency(NativeMtlData const& d) {
    NativeMtlData const& n = defaults();
    return differs(d.translucencyColor, n.translucencyColor) || differs(d.translucencyLevel, n.translucencyLevel);
}

bool hasNodeList(ExcludedNodes const& list) {
    return list.include || !list.nodes.empty();
}

// Both parts are needed: the export refers to the profile by its file, so a profile without a file
// name has nothing to write.
bool hasIesFile(NativeMtlData::Emission const& e) {
    return e.iesProfile && !e.iesFile.isEmpty();
}

// The flags are tested for being set rather than compared with the defaults, which matches
// writeEmission, where they are written only when true. The profile's placement and sharpness do
// not count by themselves, since they are written only along with a file.
bool hasEmission(NativeMtlData::Emission const& e) {
    NativeMtlData::Emission const& n = defaults().emission;
    return differs(e.color, n.color) || differs(e.glossiness, n.glossiness) || e.twosided ||
           e.shadowcatcherIlluminator || e.disableSampling || hasNodeList(e.includeExclude) || hasIesFile(e);
}

// Broader than the constructor's test for a volume: any changed value counts, even one that has no
// effect without a distance, so that it survives the export.
bool hasVolume(NativeMtlData const& d) {
    NativeMtlData const& n = defaults();
    return differs(d.attenuationDist, n.attenuationDist) || differs(d.volumeEmissionColor, n.volumeEmissionColor) ||
           differs(d.attenuationColor, n.attenuationColor) || differs(d.volumeEmissionDist, n.volumeEmissionDist) ||
           differs(d.scatteringAlbedo, n.scatteringAlbedo) || differs(d.meanCosine, n.meanCosine) || d.sssMode ||
           d.singleScatteringOnly;
}

// Colour, ior and glossiness are written whenever the group exists; the rest only when changed. If
// the anisotropy alone differs, the group holds those three and the anisotropy.
void writeReflect(IResourceManager& manager, XmlWriterNode& node, NativeMtlData const& d) {
    NativeMtlData const& n = defaults();
    XmlWriterNode& reflect = node.addChild("reflect", String());
    Detail::writeInput(manager, reflect, "color", d.reflectColor, false);
    Detail::writeInput(manager, reflect, "ior", d.reflectIor, true);
    Detail::writeInput(manager, reflect, "glossiness", d.reflectGlossiness, true);
    if (differs(d.anisotropy, n.anisotropy)) {
        Detail::writeInput(manager, reflect, "anisotropy", d.anisotropy, true);
    }
    if (differs(d.anisoRotation, n.anisoRotation)) {
        Detail::writeInput(manager, reflect, "anisoRotation", d.anisoRotation, true);
    }
    if (d.bsdfType != n.bsdfType) {
        writeWord(reflect, "bsdfType", d.bsdfType);
    }
    if (d.anisotropyOrientationMode != n.anisotropyOrientationMode) {
        writeWord(reflect, "anisotropyOrientationMode", d.anisotropyOrientationMode);
    }
    if (d.anisotropyOrientationMappingChannel != n.anisotropyOrientationMappingChannel) {
        reflect.addChild("anisotropyOrientationMappingChannel", exportText(d.anisotropyOrientationMappingChannel));
    }
}

// As with reflection, the first three children come with the group and only the glass mode has a
// condition of its own.
void writeRefract(IResourceManager& manager, XmlWriterNode& node, NativeMtlData const& d) {
    XmlWriterNode& refract = node.addChild("refract", String());
    Detail::writeInput(manager, refract, "color", d.refractColor, false);
    Detail::writeInput(manager, refract, "glossiness", d.refractGlossiness, true);
    Detail::writeInput(manager, refract, "ior", d.refractIor, true);
    if (d.glassMode != defaults().glassMode) {
        writeWord(refract, "glassMode", d.glassMode);
    }
}

// Both inputs are written even when just one of them differs.
void writeTranslucency(IResourceManager& manager, XmlWriterNode& node, NativeMtlData const& d) {
    XmlWriterNode& translucency = node.addChild("translucency", String());
    Detail::writeInput(manager, translucency, "color", d.translucencyColor, false);
    Detail::writeInput(manager, translucency, "level", d.translucencyLevel, true);
}

// The profile's placement: the orientation's rows with the position as their translations.
AffineTm iesPlacement(NativeMtlData::Emission const& e) {
    // Orientation and position are taken at the same moment, so an animated profile is exported as
    // one consistent, still placement.
    Matrix33 const orientation = e.iesOrientation.evaluate(MID_SHUTTER);
    Pos const position = e.iesPosition.evaluate(MID_SHUTTER);
    float const translation[3] = {position.x, position.y, position.z};
    AffineTm placement;
    for (int row = 0; row < 3; ++row) {
        Float4 const& r = orientation[row];
        // The fourth component holds the translation: an unrotated profile at (1, 2, 3) gets (0,
        // 1, 0, 2) as its middle row.
        placement[row] = Float4(r[0], r[1], r[2], translation[row]);
    }
    return placement;
}

// The colour is written whenever the group exists. The flags appear only as true, so a missing
// child stands for false.
void writeEmission(IResourceManager& manager, XmlWriterNode& node, NativeMtlData::Emission const& e) {
    XmlWriterNode& emission = node.addChild("emission", String());
    Detail::writeInput(manager, emission, "color", e.color, false);
    if (differs(e.glossiness, defaults().emission.glossiness)) {
        emission.addChild("glossiness", exportText(e.glossiness));
    }
    if (e.twosided) {
        emission.addChild("twosided", exportText(true));
    }
    if (e.shadowcatcherIlluminator) {
        emission.addChild("shadowcatcherIlluminator", exportText(true));
    }
    if (e.disableSampling) {
        emission.addChild("disableSampling", exportText(true));
    }
    if (hasNodeList(e.includeExclude)) {
        XmlWriterNode& list = emission.addChild("includeExclude", String());
        // The list has one mode, so all its entries share one element name, and the name tells
        // which mode it is. Each entry's text is the node handle's address.
        char const* const entry = e.includeExclude.include ? "included" : "excluded";
        for (void* const handle : e.includeExclude.nodes) {
            list.addChild(entry, addressText(handle));
        }
    }
    if (hasIesFile(e)) {
        XmlWriterNode& ies = emission.addChild("ies", String());
        // The text comes from the manager's answer to the request, not straight from the stored
        // file name.
        ies.addChild("file", manager.requestFile(e.iesFile));
        ies.addChild("sharpnessFake", exportText(e.sharpnessFake));
        ies.addChild("tm", exportText(iesPlacement(e)));
    }
}

// Attenuation distance and colour always accompany the group, so a volume that only glows still
// states both; the remaining values appear when changed or set.
void writeVolume(IResourceManager& manager, XmlWriterNode& node, NativeMtlData const& d) {
    NativeMtlData const& n = defaults();
    XmlWriterNode& volume = node.addChild("volume", String());
    volume.addChild("attenuationDist", exportText(d.attenuationDist));
    Detail::writeInput(manager, volume, "attenuationColor", d.attenuationColor, false);
    if (differs(d.volumeEmissionColor, n.volumeEmissionColor)) {
        volume.addChild("emissionColor", exportText(d.volumeEmissionColor));
    }
    if (differs(d.volumeEmissionDist, n.volumeEmissionDist)) {
        volume.addChild("emissionDist", exportText(d.volumeEmissionDist));
    }
    if (differs(d.scatteringAlbedo, n.scatteringAlbedo)) {
        Detail::writeInput(manager, volume, "scatteringAlbedo", d.scatteringAlbedo, false);
    }
    if (differs(d.meanCosine, n.meanCosine)) {
        volume.addChild("meanCosine", exportText(d.meanCosine));
    }
    if (d.sssMode) {
        volume.addChild("sssMode", exportText(true));
    }
    if (d.singleScatteringOnly) {
        volume.addChild("singleScatteringOnly", exportText(true));
    }
}

} // namespace

namespace Detail {

// The map is tested first, so a mapped input differs even when the constant colour beside it
// equals the default.
bool inputDiffers(ColorOrMap const& input, Rgb const& defaultColor) noexcept {
    return input.map || differs(input.color, defaultColor);
}

void writeInput(IResourceManager& manager, XmlWriterNode& parent, char const* const name, ColorOrMap const& input,
                bool const scalar) {
    // The child is added before the manager is called, so the element is present whatever the
    // manager then puts into it.
    manager.requestColorOrMap(input, scalar, parent.addChild(name, String()));
}

void writeMapOnly(IResourceManager& manager, XmlWriterNode& parent, char const* const name,
                  SharedPtr<Abstract::Map> const& map) {
    writeInput(manager, parent, name, ColorOrMap(map, Rgb(0.f)), false);
}

} // namespace Detail

bool NativeMtl::exportMtl(IResourceManager& manager, XmlWriterNode& node) const {
    // This branch comes before the node is touched, so the class attribute and the whole content
    // are left to the shadow-catcher layout.
    if (shadowCatcherMode != ShadowCatcherMode::Ordinary) {
        Detail::exportShadowCatcher(*this, manager, node);
        return true;
    }
    NativeMtlData const& n = defaults();
    node.addAttribute("class", "Native");
    // Written without a comparison, so even a material left entirely at its defaults exports its
    // diffuse input.
    Detail::writeInput(manager, node, "diffuse", data.diffuse, false);
    if (hasReflect(data)) {
        writeReflect(manager, node, data);
    }
    if (hasRefract(data)) {
        writeRefract(manager, node, data);
    }
    if (hasTranslucency(data)) {
        writeTranslucency(manager, node, data);
    }
    if (hasEmission(data.emission)) {
        writeEmission(manager, node, data.emission);
    }
    if (hasVolume(data)) {
        writeVolume(manager, node, data);
    }
    // The description's opacity: for thin glass the material's own opacity is a map made from it.
    if (differs(data.opacity, n.opacity)) {
        Detail::writeInput(manager, node, "opacity", data.opacity, false);
    }
    // Alpha mode, portal and background override are read from the material's own members, which
    // the constructor copied from the description. A later change to those members therefore
    // reaches the export, while the groups above follow `data`.
    if (alphaMode != n.alphaMode) {
        writeWord(node, "alphaMode", alphaMode);
    }
    if (portal) {
        node.addChild("portal", exportText(true));
    }
    if (bgOverride) {
        Detail::writeMapOnly(manager, node, "bgOverride", bgOverride);
    }
    // The set of flags is written as a single number, its combined value, rather than as words.
    if (data.bsdfFlags != n.bsdfFlags) {
        node.addChild("bsdfFlags", toStr(data.bsdfFlags.value()));
    }
    if (data.bump) {
        Detail::writeMapOnly(manager, node, "bump", data.bump);
    }
    return true;
}

} // namespace Tessra
