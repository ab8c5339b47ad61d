#pragma once

#include "renderer/settings/PropertyDescriptor.h"

#include <gtest/gtest.h>

namespace Tessra::Testing {

// Registers the built-in settings before the first test of a program and empties the registry
// after the last one, as the core library's start-up and shutdown do:
//   static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Tessra::Testing::BuiltinSettingsRegistry);
class BuiltinSettingsRegistry : public ::testing::Environment {
public:
    void SetUp() override { PropertyDescriptor::init(); }
    void TearDown() override { PropertyDescriptor::shutdown(); }
};

} // namespace Tessra::Testing
