/*
 * Keeps the process-wide registry of setting descriptors and answers lookups in it. One list holds
 * the registration order and two maps lead from id and lower-cased name to the same pointers;
 * addDescriptor fills all three together and shutdown empties them. init registers the built-in
 * table, sets the flags that decide what configuration files hold, and then derives the hash used
 * in the default file name. It has to run before built-in settings are looked up.
 */
#include "renderer/settings/PropertyDescriptor.h"

#include "base/common/Optional.h"
#include "base/common/Stack.h"
#include "base/string/ToStr.h"
#include "renderer/settings/BuiltinSettings.h"

#include <cstdint>
#include <map>

namespace Tessra {

namespace {

// Every registration in order; a descriptor registered twice is listed twice.
Stack<PropertyDescriptor const*, HeapAllocator, int> gDescriptors;
std::map<int, PropertyDescriptor const*> gIdMap;
// Keyed by the lower-cased name.
std::map<String, PropertyDescriptor const*> gStringMap;
// The 24-bit hash of the names registered by init().
int gActualHash = 0;

// The one built-in setting that configuration files don't hold.
constexpr SettingId NOT_PERSISTENT = SettingId::SystemWorkingDirectory;

// The settings that every configuration file holds, even at their defaults.
constexpr SettingId ALWAYS_SAVED[] = {SettingId::ShadingMaxSampleIntensity, SettingId::LightsSamplesMult,
                                      SettingId::ShadingExitColor,          SettingId::ImagePrefilterType,
                                      SettingId::ShadingSecondarySolver,    SettingId::AdaptivityEnable};

// One name's share of the hash: a 64-bit FNV-1a walk over the UTF-32 little-endian bytes of the
// name, each step followed by a xorshift.
std::uint64_t hashName(String const& name) {
    std::uint64_t x = 0xcbf29ce484222325ull;
    for (int index = 0; index < name.length(); ++index) {
        std::uint32_t const unit = static_cast<std::uint32_t>(name[index]);
        // Four rounds per character, low byte first: the letter A feeds 0x41, 0, 0, 0. A zero byte
        // still multiplies and shifts the state, so it is not a wasted round.
        for (int shift = 0; shift < 32; shift += 8) {
            std::uint64_t const byte = (unit >> shift) & 0xFFu;
            // The byte enters both halves of the state before the multiplication, so the upper 32
            // bits change directly as well.
            x = (x ^ byte ^ (byte << 32)) * 0x100000001b3ull;
            x ^= x >> 12;
            x ^= x << 25;
            x ^= x >> 27;
        }
    }
    return x;
}

// Names are combined by xor, so their order does not matter, but a name present twice cancels
// itself out. Changing any step here or in hashName changes the default configuration file name.
int hashRegisteredNames() {
    std::uint64_t h = 0x6a5fd4346041ull;
    for (PropertyDescriptor const* const descriptor : gDescriptors) {
        h ^= hashName(descriptor->name);
    }
    // Folds all four 16-bit quarters into the low bits, then keeps 24 of them: the result lies
    // between 0 and 16777215 and is never negative as an int.
    return static_cast<int>((h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFFFFu);
}

} // namespace

// Persistent is not set here. init() adds it to built-in settings; a descriptor from elsewhere
// needs it set separately, or configuration files leave the setting out.
PropertyDescriptor::PropertyDescriptor(PropertyType const type, std::int32_t const id, char const* const name,
                                       Property const& defaultValue, Property const& minValue,
                                       Property const& maxValue, SharedPtr<AbstractSerializer> const& serializer)
    : type(type), id(id), name(name), defaultValue(defaultValue), minValue(minValue), maxValue(maxValue),
      flags(PropertyFlag::Reported), serializer(serializer) {}

String PropertyDescriptor::limitsText() const {
    if (type != PropertyType::INT && type != PropertyType::FLOAT) {
        return String();
    }
    // A limit applies only when it is given with the setting's own type.
    auto const text = [this](Property const& limit) -> Optional<String> {
        // A float setting whose minimum is given as an int Property counts as having no minimum.
        if (limit.type != type) {
            return {};
        }
        return type == PropertyType::INT ? toStr(limit.getInt()) : toStr(limit.getFloat());
    };
    Optional<String> const minimum = text(minValue);
    Optional<String> const maximum = text(maxValue);
    if (minimum.hasValue() && maximum.hasValue()) {
        return "Between " + minimum.value() + " and " + maximum.value();
    }
    if (minimum.hasValue()) {
        return "At least " + minimum.value();
    }
    if (maximum.hasValue()) {
        return "At most " + maximum.value();
    }
    return String("A number");
}

PropertyDescriptor const* PropertyDescriptor::get(int const id) {
    // Uses find because operator[] would insert a null entry for an unknown id.
    auto const found = gIdMap.find(id);
    return found != gIdMap.end() ? found->second : nullptr;
}

PropertyDescriptor const* PropertyDescriptor::get(SettingId const id) {
    return get(settingNumber(id));
}

PropertyDescriptor const* PropertyDescriptor::get(String const& name) {
    // The folding must match the one in addDescriptor, or names with capitals would be missed.
    auto const found = gStringMap.find(name.getLowerCase());
    return found != gStringMap.end() ? found->second : nullptr;
}

int PropertyDescriptor::descriptorsCount() {
    return gDescriptors.size();
}

PropertyDescriptor const* PropertyDescriptor::getNth(int const index) {
    if (index < 0 || index >= gDescriptors.size()) {
        return nullptr;
    }
    return gDescriptors[index];
}

int PropertyDescriptor::descriptorsHash() {
    return gActualHash;
}

// Call once per filled registry: a second call without shutdown() in between would list each
// built-in setting twice.
void PropertyDescriptor::init() {
    for (PropertyDescriptor& entry : integratedDescriptors) {
        addDescriptor(&entry);
        if (entry.id != settingNumber(NOT_PERSISTENT)) {
            // Setting the flag after registration works because the registry holds a pointer to
            // this same entry.
            entry.flags.set(PropertyFlag::Persistent);
        }
    }
    for (SettingId const id : ALWAYS_SAVED) {
        // Scans the table itself because get() returns pointers to const, through which flags
        // cannot be set.
        for (PropertyDescriptor& entry : integratedDescriptors) {
            if (entry.id == settingNumber(id)) {
                entry.flags.set(PropertyFlag::AlwaysSaved);
            }
        }
    }
    // Runs after the built-in settings are in; descriptors added later do not alter the hash.
    gActualHash = hashRegisteredNames();
}

void PropertyDescriptor::addDescriptor(PropertyDescriptor const* const descriptor) {
    gDescriptors.push(descriptor);
    // Assignment rather than insert, which would keep the earlier descriptor for a repeated key.
    gIdMap[descriptor->id] = descriptor;
    gStringMap[descriptor->name.getLowerCase()] = descriptor;
}

void PropertyDescriptor::shutdown() {
    gDescriptors.dealloc();
    gIdMap.clear();
    gStringMap.clear();
}

} // namespace Tessra
