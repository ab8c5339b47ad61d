#pragma once

#include "base/common/Object.h"

namespace Tessra::Abstract {

// Data that a host attaches to an instance; the instance owns it and deletes it.
class InstanceData : public Polymorphic {};

} // namespace Tessra::Abstract
