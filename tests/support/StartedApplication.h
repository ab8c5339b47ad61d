#pragma once

#include "standalone/StandaloneApp.h"

#include <gtest/gtest.h>

#include <memory>

namespace Tessra::Testing {

// The application's libraries and settings, as the program starts them, for a whole test program.
class StartedApplication : public ::testing::Environment {
public:
    void SetUp() override { mScope = std::make_unique<ApplicationScope>(); }
    void TearDown() override { mScope.reset(); }

private:
    std::unique_ptr<ApplicationScope> mScope;
};

} // namespace Tessra::Testing
