#include "standalone/maps/MapBase.h"

#include "standalone/maps/MapWriter.h"
#include "standalone/maps/UvMapperNode.h"

namespace Tessra {

MapBase::MapBase(String const& className, SharedPtr<UvMapper> const& mapper)
    : mName(className), mMapper(mapper ? mapper : makeSharedPtr<UvMapper>()) {}

bool MapBase::exportMap(IResourceManager& manager, XmlWriterNode& node) const {
    // Checked before anything is written: a refused map must leave the element empty for the
    // exporter's fallback.
    if (!isWritable(*mMapper)) {
        return false;
    }
    MapWriter writer(manager, node, *mMapper);
    return writeElement(writer);
}

String MapBase::name() const {
    return mName;
}

} // namespace Tessra
