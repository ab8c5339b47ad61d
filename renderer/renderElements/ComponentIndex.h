#pragma once

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "renderer/shadingContext/ComponentNames.h"

#include <cstdint>

namespace Tessra::Detail {

// The component index of a SourceColor or RawComponent element, checked against the name table so
// that the element's identifier and scene entry never read past it.
inline std::uint8_t checkedComponent(std::uint8_t const component) {
    if (component >= COMPONENT_NAME_COUNT) {
        throw Exception(String("Render element component index out of range: ") + toStr(int(component)));
    }
    return component;
}

} // namespace Tessra::Detail
