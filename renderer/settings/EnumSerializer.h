#pragma once

#include "base/common/Optional.h"
#include "base/string/String.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <cstddef>
#include <cwctype>
#include <locale>
#include <sstream>
#include <string>

namespace Tessra {

// The int at the start of the text (leading blanks skipped) when it ends at a blank or the text's
// end, as the .conf reader takes the number of an int setting; nothing otherwise.
inline Optional<int> readSettingInt(String const& text) {
    std::wistringstream stream(std::wstring(text.wideStr(), static_cast<std::size_t>(text.length())));
    stream.imbue(std::locale::classic());
    int number = 0;
    stream >> number;
    if (stream.fail() || (!stream.eof() && !std::iswspace(stream.peek()))) {
        return {};
    }
    return number;
}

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

    // A number is taken as it is written, whether a pair carries it or not (the descriptor's
    // limits apply where the value is set); like the number of an int setting it must end at a
    // blank or the text's end, so "2xyz", "1e9", "1,5" and "0x10" are no numbers. Otherwise the
    // trimmed text must equal a name, case ignored.
    Property fromString(String const& text) const override {
        if (Optional<int> const number = readSettingInt(text)) {
            return Property::makeInt(*number);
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
