#pragma once

#include "base/Lib.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"

namespace Tessra::Testing {

// Starts what a render session stands on, in the order of the core library's start-up: the base
// library, the registry of built-in settings and the ray-tracing device.
inline void startSessionLibraries() {
    Lib::startup();
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
}

// Stops what startSessionLibraries started, in the reverse order.
inline void stopSessionLibraries() {
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
    Lib::shutdown();
}

// The session's libraries for a benchmark program: started when first made (a function-local
// static), left running until the program ends.
struct StartedSessionLibraries {
    StartedSessionLibraries() { startSessionLibraries(); }
};

} // namespace Tessra::Testing
