#pragma once

#include "renderer/api/Settings.h"

#include <map>
#include <shared_mutex>

namespace Tessra {

// The application's settings: one value per setting id, each checked against the setting's
// descriptor when it is stored (the type must match; ints and floats must lie within the limits).
// Render threads read while the main thread writes, so every access takes the store's lock.
class StandaloneSettings : public Abstract::Settings {
public:
    // A copy of the value stored for the id. Throws "Property not found: <name>" when none is
    // stored, and "Unknown property id <id>" when no setting has that id.
    Property get(int id) const override;

    // Stores a copy of the value, replacing an earlier one. Refuses, leaving the store unchanged,
    // a value of another type than the setting's ("Property <name> is <type>, not <type>"), an
    // int or float outside the setting's limits ("Illegal value of property ...") and an id that
    // no setting has.
    void set(int id, Property const& value) override;

private:
    mutable std::shared_mutex mLock;
    std::map<int, Property> mValues;
};

// Stores every registered setting's default, in registration order.
void storeDefaultSettings(StandaloneSettings& settings);

} // namespace Tessra
