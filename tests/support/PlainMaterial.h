#pragma once

#include "base/string/String.h"
#include "renderer/scene/materials/Material.h"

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

} // namespace Tessra::Testing
