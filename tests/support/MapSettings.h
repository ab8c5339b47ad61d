#pragma once

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "renderer/api/Settings.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <map>

namespace Tessra::Testing {

// A host's settings object: answers every registered setting with the value set last or else
// its default, and refuses, as a host does, a value for an unregistered id, of another type than
// the setting's, or outside the setting's limits. The tests and benchmarks share it; the built-in
// settings must be registered (BuiltinSettingsRegistry) while it is read.
class MapSettings : public Abstract::Settings {
public:
    Property get(int id) const override;
    void set(int id, Property const& value) override;

    // Stores the value as it is, of any type and outside the limits, as a damaged or foreign
    // settings object could hold it: for tests of how the core copes with a value a host refuses.
    void setUnchecked(SettingId id, Property const& value) { mValues[id] = value; }

    // The values set so far, by id.
    std::map<SettingId, Property> const& values() const { return mValues; }

private:
    // The descriptor of a registered id; throws for any other id.
    static PropertyDescriptor const& registered(int const id) {
        PropertyDescriptor const* const descriptor = PropertyDescriptor::get(id);
        if (descriptor == nullptr) {
            throw Exception("No setting has the id " + toStr(id));
        }
        return *descriptor;
    }

    // True when the int or float value lies within the descriptor's limits (or there are none).
    static bool withinLimits(PropertyDescriptor const& descriptor, Abstract::Settings::Property const& value) {
        Abstract::Settings::Property const& min = descriptor.minValue;
        Abstract::Settings::Property const& max = descriptor.maxValue;
        switch (value.type) {
        case PropertyType::INT:
            return (min.type != PropertyType::INT || value.getInt() >= min.getInt()) &&
                   (max.type != PropertyType::INT || value.getInt() <= max.getInt());
        case PropertyType::FLOAT:
            return (min.type != PropertyType::FLOAT || value.getFloat() >= min.getFloat()) &&
                   (max.type != PropertyType::FLOAT || value.getFloat() <= max.getFloat());
        default:
            return true;
        }
    }

    std::map<SettingId, Property> mValues;
};

inline Abstract::Settings::Property MapSettings::get(int const id) const {
    auto const found = mValues.find(SettingId(id));
    return found != mValues.end() ? found->second : registered(id).defaultValue;
}

inline void MapSettings::set(int const id, Property const& value) {
    PropertyDescriptor const& descriptor = registered(id);
    if (value.type != descriptor.type) {
        throw Exception::propertyTypeMismatch(descriptor.name, Detail::enumToString(value.type),
                                              Detail::enumToString(descriptor.type));
    }
    if (!withinLimits(descriptor, value)) {
        throw Exception("The value of " + descriptor.name + " is out of range");
    }
    mValues[SettingId(id)] = value;
}

} // namespace Tessra::Testing
