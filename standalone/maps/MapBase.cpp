#include "standalone/maps/MapBase.h"

#include "base/common/Exception.h"

namespace Tessra {

bool MapBase::exportMap(IResourceManager&, XmlWriterNode&) const {
    STOP;
}

String MapBase::name() const {
    return mName;
}

} // namespace Tessra
