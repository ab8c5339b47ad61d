#pragma once

#include "base/common/Flags.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/string/String.h"
#include "renderer/api/Settings.h"
#include "renderer/settings/PropertyFlag.h"
#include "renderer/settingIds/SettingId.h"

namespace Tessra {

// The schema of one setting: type, numeric id, dotted name, default, inclusive limits, flags and,
// for an enumerated int setting, the serializer between its numbers and its names.
//
// The descriptors of the process live in one registry (the static members below): init()
// registers the built-in settings when the core library starts, the host then adds its own, and
// shutdown() empties it. The registry keeps pointers only: every descriptor must outlive its
// registration. It takes no lock: it is filled at start-up and only read afterwards.
class PropertyDescriptor {
public:
    using Property = Abstract::Settings::Property;

    // Turns the number of an enumerated setting into its name and a text back into a number.
    class AbstractSerializer : public Polymorphic {
    public:
        // The name of the int the Property holds; the empty text when no name carries it. Throws
        // the type-mismatch Exception for a Property that is not an int.
        virtual String toString(Property const& value) const = 0;
        // An int Property holding the number written in the text or the value the text names;
        // a Property of type NONE when the text is neither.
        virtual Property fromString(String const& text) const = 0;
    };

    PropertyType type;
    std::int32_t id;
    // As given to the constructor, case kept.
    String name;
    Property defaultValue;
    // Inclusive limits of int and float settings; of type NONE for settings without limits.
    Property minValue;
    Property maxValue;
    Flags<PropertyFlag> flags;
    // Empty for a setting that is not an enumeration.
    SharedPtr<AbstractSerializer> serializer;

    // Copies every argument; the flags start as Reported.
    PropertyDescriptor(PropertyType type, std::int32_t id, char const* name, Property const& defaultValue,
                       Property const& minValue, Property const& maxValue,
                       SharedPtr<AbstractSerializer> const& serializer);

    // What the limits allow, for messages: "Between 1 and 100", "At least 0", "At most 5", or
    // "A number" for an int or float setting without limits; empty for other types.
    String limitsText() const;

    // The descriptor registered under the id, or null.
    static PropertyDescriptor const* get(int id);
    static PropertyDescriptor const* get(SettingId id);
    // The descriptor registered under the name with A to Z folded to a to z, or null. Only the
    // case of A to Z is ignored: blanks and other characters must match.
    static PropertyDescriptor const* get(String const& name);
    // The number of registrations.
    static int descriptorsCount();
    // The descriptor at the index in registration order; null for an index out of range.
    static PropertyDescriptor const* getNth(int index);
    // The 24-bit hash of the names of the built-in settings, computed by init().
    static int descriptorsHash();

    // Registers the built-in settings in table order, marks all of them but
    // system.workingDirectory Persistent and the six settings that every configuration file holds
    // AlwaysSaved, and computes the name hash over every registered name.
    static void init();
    // Appends the descriptor to the registration order and makes it the entry of its id and of
    // its lower-cased name; an earlier descriptor with the same id or name stays in the order but
    // is no longer found by that key.
    static void addDescriptor(PropertyDescriptor const* descriptor);
    // Empties the registry; the hash keeps its value and no descriptor is destroyed.
    static void shutdown();
};

} // namespace Tessra
