#pragma once

#include "base/common/SharedPtr.h"
#include "base/string/String.h"
#include "renderer/api/IMaterial.h"
#include "renderer/scene/materialModel/Material.h"

#include <utility>

namespace Tessra::Testing {

// A material with nothing of its own beyond what Abstract::Material holds (emission, opacity and
// the rest stay the caller's to set), under the name given.
class PlainMaterial : public Abstract::Material {
public:
    explicit PlainMaterial(String name = String("PlainMaterial")) : mName(std::move(name)) {}

    String name() const override { return mName; }
    void onFrame(Abstract::Settings*) override {}
    bool exportMtl(IResourceManager&, XmlWriterNode&) const override { return false; }

private:
    String mName;
};

// A host material that is none of the core's (not an Abstract::Material).
class ForeignMaterial : public IMaterial {};

// A plain material that lets `transparency` of the light through (its opacity albedo is the rest);
// transparency 0 makes an opaque material, whose hits the ray tracer lists unresolved.
inline SharedPtr<PlainMaterial> makeMaterial(float const transparency) {
    SharedPtr<PlainMaterial> material = makeSharedPtr<PlainMaterial>();
    material->opacity.wideAlbedo = WideRGB(1.f - transparency);
    material->opaque = transparency <= 0.f;
    return material;
}

} // namespace Tessra::Testing
