#pragma once

#include "base/string/String.h"
#include "base/string/ToStr.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <cstdint>

namespace Tessra {

// The serializer of an enumerated setting, fixed entirely by the definition list of E.
template <typename E>
class EnumSerializer final : public PropertyDescriptor::AbstractSerializer {
public:
    using Property = PropertyDescriptor::Property;

    String toString(Property const& value) const override {
        String name = Detail::enumToString(static_cast<E>(value.getInt()));
        if (name == String(Detail::ENUM_ERROR_NAME)) {
            return String();
        }
        return name;
    }

    // A text that starts with a number (after blanks, with an optional sign) is that number, as
    // the number of an int setting is read: what follows the digits is ignored ("2abc" is 2, "1e9"
    // is 1), and the number is taken whether a pair carries it or not (the descriptor's limits
    // apply where the value is set). Otherwise the trimmed text must equal a name, case ignored.
    Property fromString(String const& text) const override {
        int number = 0;
        if (fromStr(text, number)) {
            return Property::makeInt(number);
        }
        String trimmed = text;
        trimmed.trim();
        E const value = Detail::stringToEnum<E>(trimmed);
        if (value == Detail::enumNotFoundValue<E>()) {
            return Property();
        }
        return Property::makeInt(static_cast<std::int32_t>(value));
    }
};

} // namespace Tessra
