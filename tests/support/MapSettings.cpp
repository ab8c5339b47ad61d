/*
 * Keeps settings values in a map and checks them against the registered descriptors. Writing goes
 * through the descriptor's type and limits before the map changes; reading takes the stored value
 * first and falls back on the descriptor's default.
 */
#include "tests/support/MapSettings.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "renderer/settings/PropertyDescriptor.h"

namespace Tessra::Testing {

namespace {

PropertyDescriptor const& registered(int const id) {
    PropertyDescriptor const* const descriptor = PropertyDescriptor::get(id);
    if (descriptor == nullptr) {
        throw Exception("No setting has the id " + toStr(id));
    }
    return *descriptor;
}

// True when the int or float value lies within the descriptor's limits (or there are none).
bool withinLimits(PropertyDescriptor const& descriptor, Abstract::Settings::Property const& value) {
    Abstract::Settings::Property const& min = descriptor.minValue;
    Abstract::Settings::Property const& max = descriptor.maxValue;
    switch (value.type) {
    case PropertyType::INT:
        // Both limits are inclusive, and one counts only if it has the value's own type: with an
        // INT minimum of 1 and no INT maximum, 0 fails and 5000 passes.
        return (min.type != PropertyType::INT || value.getInt() >= min.getInt()) &&
               (max.type != PropertyType::INT || value.getInt() <= max.getInt());
    case PropertyType::FLOAT:
        return (min.type != PropertyType::FLOAT || value.getFloat() >= min.getFloat()) &&
               (max.type != PropertyType::FLOAT || value.getFloat() <= max.getFloat());
    default:
        return true;
    }
}

} // namespace

Abstract::Settings::Property MapSettings::get(int const id) const {
    auto const found = mValues.find(SettingId(id));
    // A stored value is returned without a look at its descriptor; only the fallback can throw for
    // an unregistered id.
    return found != mValues.end() ? found->second : registered(id).defaultValue;
}

void MapSettings::set(int const id, Property const& value) {
    PropertyDescriptor const& descriptor = registered(id);
    if (value.type != descriptor.type) {
        throw Exception::propertyTypeMismatch(descriptor.name, Detail::enumToString(value.type),
                                              Detail::enumToString(descriptor.type));
    }
    if (!withinLimits(descriptor, value)) {
        throw Exception("The value of " + descriptor.name + " is out of range");
    }
    // Reached only after every check, so a refused value leaves the earlier one in place.
    mValues[SettingId(id)] = value;
}

} // namespace Tessra::Testing
