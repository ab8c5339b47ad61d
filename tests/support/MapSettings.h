#pragma once

#include "renderer/api/Settings.h"

#include <map>

namespace Tessra::Testing {

// A host's settings object: answers every registered setting with the value set last or else
// its default, and refuses, as a host does, a value for an unregistered id, of another type than
// the setting's, or outside the setting's limits.
class MapSettings : public Abstract::Settings {
public:
    Property get(int id) const override;
    void set(int id, Property const& value) override;

    // The values set so far, by id.
    std::map<SettingId, Property> const& values() const { return mValues; }

private:
    std::map<SettingId, Property> mValues;
};

} // namespace Tessra::Testing
