#pragma once

#include "base/common/SharedPtr.h"
#include "base/string/String.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/scene/materialModel/Map.h"

namespace Tessra {

class MapWriter;

// The base of the application's texture maps. Each map is built from one "map" element by its
// constructor, is complete when the constructor returns and is only read afterwards, from any number
// of render threads at once. The evaluations stay abstract; export, the mapper the map was built
// with and the class name are shared.
class MapBase : public Abstract::Map {
public:
    // Writes the map's element as the material parser reads it back to a map that evaluates like
    // this one; each child map becomes a definition of its own through the manager. False, with
    // nothing written, when the map cannot be described: its mapper is not one a "uvMap" made, or
    // the map itself cannot say what it holds. Failures of the manager (a file that cannot be
    // copied) propagate.
    bool exportMap(IResourceManager& manager, XmlWriterNode& node) const final;

    // The class name given at construction, such as "TextureMap".
    String name() const override;

    // The mapper the map was built with; the default mapper when it was built without one.
    UvMapper const& mapper() const noexcept { return *mMapper; }

protected:
    MapBase(String const& className, SharedPtr<UvMapper> const& mapper);

    // Writes the class word and the children through the writer. A map that cannot describe
    // itself answers false before it writes anything.
    virtual bool writeElement(MapWriter& writer) const = 0;

private:
    String mName;
    SharedPtr<UvMapper> mMapper;
};

} // namespace Tessra
