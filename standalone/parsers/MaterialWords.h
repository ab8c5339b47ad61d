#pragma once

#include "base/string/String.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/settingIds/EnumDefinition.h"

namespace Tessra {

// The failure texts of the word-valued elements of materials.
inline constexpr char const* BSDF_TYPE_MESSAGE =
    "Invalid BSDF type. Allowed values are: 'Phong', 'Ward', 'Ashikhmin', 'Ggx'.";
inline constexpr char const* ANISOTROPY_ORIENTATION_MESSAGE =
    "Invalid anisotropy rotation mode. Allowed values are: 'Object', 'UVW'.";
inline constexpr char const* GLASS_MODE_MESSAGE = "Invalid glass mode. Allowed values are: 'Caustics', 'Thin', 'Hybrid'.";
inline constexpr char const* ALPHA_MODE_MESSAGE =
    "Invalid Alpha interaction declaration. Allowed values: 'Default', 'Solid', 'Transparent'.";
inline constexpr char const* SHADING_MODE_MESSAGE =
    "Invalid shading mode. Allowed values are: 'Final', 'Composite', 'FinalNoAlpha'.";
inline constexpr char const* PROJECTION_MODE_MESSAGE =
    "Invalid projection mode. Allowed values are: 'Backplate', 'Environment', 'None'.";

// The value of the word that the element's whole text names, letter case aside (no trimming).
// A text that names no word of E fails on the element with `message`.
template <typename E>
E readMaterialWord(XmlValidator const& validator, XmlReaderNode const& element, char const* const message) {
    E const value = Detail::stringToEnum<E>(element.getValue());
    if (value == Detail::enumNotFoundValue<E>()) {
        validator.fail(element, message);
    }
    return value;
}

} // namespace Tessra
