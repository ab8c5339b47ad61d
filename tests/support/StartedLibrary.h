#pragma once

#include <gtest/gtest.h>

namespace Tessra::Testing {

// Starts the base library before the first test of a program and stops it after the last one.
// A test program that needs the started library registers it once:
//   static auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Tessra::Testing::StartedLibrary);
class StartedLibrary : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

} // namespace Tessra::Testing
