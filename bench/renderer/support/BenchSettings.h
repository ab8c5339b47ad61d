#pragma once

#include "renderer/api/Settings.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <map>

namespace Tessra::Bench {

// The built-in defaults, with the values a bench sets of its own.
class BenchSettings : public Abstract::Settings {
public:
    Property get(int const id) const override {
        auto const found = values.find(id);
        return found != values.end() ? found->second : PropertyDescriptor::get(id)->defaultValue;
    }
    void set(int const id, Property const& value) override { values[id] = value; }

    std::map<int, Property> values;
};

} // namespace Tessra::Bench
