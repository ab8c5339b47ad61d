/*
 * Builds the placeholder as a native material that emits a text. A private map hands colour
 * lookups to a text shader, and createMaterial puts that map into the emission on top of the
 * shared fields.
 */
#include "renderer/materials/UnsupportedMtlData.h"

#include "base/common/Exception.h"
#include "renderer/shaders/TextShader.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/scene/materialModel/Map.h"

namespace Tessra {

namespace {

// The self-illumination of an unsupported material: its text in the background colour on white
// fields, tiled over the image.
class UnsupportedMap : public Abstract::Map {
public:
    UnsupportedMap(String const& text, Rgb const& background) : mShader(text, Rgb(1.f, 1.f, 1.f), background) {}

    Rgb evalColor(IShadeContext const& context, TextureCache*, float& alpha) const override {
        alpha = 1.f;
        return mShader.eval(context);
    }
    // The map serves colour lookups alone: reading it as a single value or as a bump map ends in
    // STOP.
    float evalMono(IShadeContext const&, TextureCache*, float&) const override { STOP; }
    Dir evalBump(IShadeContext const&, TextureCache*) const override { STOP; }
    bool exportMap(IResourceManager&, XmlWriterNode& node) const override {
        mShader.exportXml(node);
        return true;
    }
    String name() const override { return "UnsupportedMtl"; }

private:
    TextShader mShader;
};

} // namespace

SharedPtr<IMaterial> UnsupportedMtlData::createMaterial() const {
    NativeMtlData d;
    static_cast<SharedMtlData&>(d) = *this;
    // The constant beside the map is black; the text and background colours come in through the
    // map.
    d.emission.color = ColorOrMap(makeSharedPtr<UnsupportedMap>(text, background), Rgb(0.f, 0.f, 0.f));
    d.emission.disableSampling = true;
    return makeSharedPtr<NativeMtl>(d, ShadowCatcherMode::Ordinary);
}

} // namespace Tessra
