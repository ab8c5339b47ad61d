#pragma once

#include "base/string/String.h"
#include "renderer/scene/materials/maps/Map.h"

namespace Tessra {

// The base of the application's texture maps. Each map is built from one "map" element by its
// constructor, is complete when the constructor returns and is only read afterwards, from any number
// of render threads at once. The evaluations stay abstract; export and the class name are shared.
class MapBase : public Abstract::Map {
public:
    // The application's maps have no form in an exported scene: raises STOP.
    bool exportMap(IResourceManager& manager, XmlWriterNode& node) const override;

    // The class name given at construction, such as "TextureMap".
    String name() const override;

protected:
    explicit MapBase(String const& className) : mName(className) {}

private:
    String mName;
};

} // namespace Tessra
