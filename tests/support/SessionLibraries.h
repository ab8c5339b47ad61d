#pragma once

#include "base/Lib.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <gtest/gtest.h>

namespace Tessra::Testing {

// Starts what a render session stands on before the first test of a program and stops it after
// the last one: the base library, the registry of built-in settings and the ray-tracing device,
// in the order of the core library's start-up. A program registers it once:
//   static auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Tessra::Testing::SessionLibraries);
class SessionLibraries : public ::testing::Environment {
public:
    void SetUp() override {
        Lib::startup();
        PropertyDescriptor::init();
        EmbreeSceneAcc::initLib();
    }
    void TearDown() override {
        EmbreeSceneAcc::cleanupLib();
        PropertyDescriptor::shutdown();
        Lib::shutdown();
    }
};

} // namespace Tessra::Testing
