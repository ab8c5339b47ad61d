#pragma once

#include "tests/support/SessionLibraryStart.h"

#include <gtest/gtest.h>

namespace Tessra::Testing {

// Starts what a render session stands on before the first test of a program and stops it after
// the last one: the base library, the registry of built-in settings and the ray-tracing device,
// in the order of the core library's start-up. A program registers it once:
//   static auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Tessra::Testing::SessionLibraries);
class SessionLibraries : public ::testing::Environment {
public:
    void SetUp() override { startSessionLibraries(); }
    void TearDown() override { stopSessionLibraries(); }
};

} // namespace Tessra::Testing
