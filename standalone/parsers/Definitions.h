#pragma once

#include "base/common/SharedPtr.h"
#include "base/string/String.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/scene/materialModel/ColorOrMap.h"

#include <map>

namespace Tessra {

// Orders definition names without regard to case: code units compared after C tolower, then the
// shorter first.
struct DefinitionNameLess {
    bool operator()(String const& a, String const& b) const noexcept;
};

// The named "mapDefinition" and "materialDefinition" entries of the material libraries of one run.
// The material parsers insert and look up; the names are normalised before they are inserted.
using MapDefinitions = std::map<String, ColorOrMap, DefinitionNameLess>;
using MaterialDefinitions = std::map<String, SharedPtr<IMaterialSet>, DefinitionNameLess>;

} // namespace Tessra
