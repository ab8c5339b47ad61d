#pragma once

#include "base/common/SharedPtr.h"
#include "base/string/String.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/scene/materialModel/ColorOrMap.h"

#include <cstdint>
#include <map>

namespace Tessra {

// Orders definition names without regard to case: code units compared after C tolower, then the
// shorter first.
struct DefinitionNameLess {
    bool operator()(String const& a, String const& b) const noexcept;
};

// One named "mapDefinition": its input and how many maps one evaluation of it may run, every
// reference counted with all the maps of its definition (a map referenced twice runs twice).
struct MapDefinition {
    ColorOrMap input;
    std::int64_t expandedNodes = 0;
};

// One named "materialDefinition": its material set, how many maps and materials one shading of it
// may evaluate, counted as for a map definition, and how many of them its coverage (its opacity)
// evaluates, which a Layered material that takes it as a layer evaluates again.
struct MaterialDefinition {
    SharedPtr<IMaterialSet> set;
    std::int64_t expandedNodes = 0;
    std::int64_t coverageNodes = 0;
};

// The named "mapDefinition" and "materialDefinition" entries of the material libraries of one run.
// The material parsers insert and look up; the names are normalised before they are inserted.
using MapDefinitions = std::map<String, MapDefinition, DefinitionNameLess>;
using MaterialDefinitions = std::map<String, MaterialDefinition, DefinitionNameLess>;

} // namespace Tessra
