#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/api/IMaterial.h"

namespace Tessra {

// The description of an environment portal; it carries nothing the core reads.
struct EnviroPortalMtlData {
    SharedPtr<IMaterial> createMaterial() const;
};

} // namespace Tessra
