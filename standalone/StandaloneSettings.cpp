#include "standalone/StandaloneSettings.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <cmath>
#include <mutex>

namespace Tessra {

namespace {

PropertyDescriptor const& registered(int const id) {
    PropertyDescriptor const* const descriptor = PropertyDescriptor::get(id);
    if (descriptor == nullptr) {
        throw Exception("Unknown property id " + toStr(id));
    }
    return *descriptor;
}

// The text of an int or float limit or value.
String numberText(Abstract::Settings::Property const& value) {
    return value.type == PropertyType::INT ? toStr(value.getInt()) : toStr(value.getFloat());
}

// A limit applies only when the descriptor gives it with the setting's own type.
bool hasLimit(Abstract::Settings::Property const& limit, PropertyType const type) noexcept {
    return limit.type == type;
}

bool belowMinimum(PropertyDescriptor const& descriptor, Abstract::Settings::Property const& value) {
    if (!hasLimit(descriptor.minValue, value.type)) {
        return false;
    }
    if (value.type == PropertyType::INT) {
        return value.getInt() < descriptor.minValue.getInt();
    }
    return descriptor.minValue.getFloat() > value.getFloat();
}

bool aboveMaximum(PropertyDescriptor const& descriptor, Abstract::Settings::Property const& value) {
    if (!hasLimit(descriptor.maxValue, value.type)) {
        return false;
    }
    if (value.type == PropertyType::INT) {
        return value.getInt() > descriptor.maxValue.getInt();
    }
    return value.getFloat() > descriptor.maxValue.getFloat();
}

// Throws when an int or float value lies outside the setting's limits. A float that is not a
// number is refused too: no limit can hold it, and the renderer would carry it into its figures.
void checkLimits(PropertyDescriptor const& descriptor, Abstract::Settings::Property const& value) {
    if (value.type != PropertyType::INT && value.type != PropertyType::FLOAT) {
        return;
    }
    bool const notANumber = value.type == PropertyType::FLOAT && std::isnan(value.getFloat());
    if (notANumber || belowMinimum(descriptor, value) || aboveMaximum(descriptor, value)) {
        throw Exception("Illegal value of property " + descriptor.name + ": '" + numberText(value) +
                        "'; required: " + descriptor.limitsText());
    }
}

} // namespace

Abstract::Settings::Property StandaloneSettings::get(int const id) const {
    {
        std::shared_lock const lock(mLock);
        auto const found = mValues.find(id);
        if (found != mValues.end()) {
            return found->second;
        }
    }
    throw Exception("Property not found: " + registered(id).name);
}

void StandaloneSettings::set(int const id, Property const& value) {
    PropertyDescriptor const& descriptor = registered(id);
    if (value.type != descriptor.type) {
        throw Exception::propertyTypeMismatch(descriptor.name, Detail::enumToString(value.type),
                                              Detail::enumToString(descriptor.type));
    }
    checkLimits(descriptor, value);
    std::unique_lock const lock(mLock);
    mValues[id] = value;
}

void storeDefaultSettings(StandaloneSettings& settings) {
    for (int index = 0; index < PropertyDescriptor::descriptorsCount(); ++index) {
        PropertyDescriptor const* const descriptor = PropertyDescriptor::getNth(index);
        settings.set(descriptor->id, descriptor->defaultValue);
    }
}

} // namespace Tessra
