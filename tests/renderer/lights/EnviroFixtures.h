#pragma once

#include "base/common/AutoPtr.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/Settings.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/lights/LightParts.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/materialModel/Map.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "tests/support/MapSettings.h"
#include "tests/support/Maps.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace Tessra::Testing {

// The worker pool that the sessions of a test program fill their environment bitmaps on:
//   static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new Tessra::Testing::TestScheduler);
class TestScheduler : public ::testing::Environment {
public:
    void SetUp() override { instance() = makeAutoPtr<Scheduler>("enviro", Scheduler::WORKER_PRIORITY_NORMAL); }
    void TearDown() override { instance() = AutoPtr<Scheduler>(); }

    static AutoPtr<Scheduler>& instance() {
        static AutoPtr<Scheduler> scheduler;
        return scheduler;
    }
};

// The lookup colours of the two halves of a test environment: bright above the horizon, dim below.
inline constexpr float UPPER = 2.f;
inline constexpr float LOWER = 0.25f;

inline SharedPtr<Abstract::Map> halvesMap() {
    return directionMap([](Dir const& lookup) { return Rgb(lookup.z > 0.f ? UPPER : LOWER); });
}

// The parts an environment light takes: an empty scene, the settings the environment lights read, the
// test program's scheduler (none when the program has registered none) and a session around them, the
// frame the background map is evaluated in.
class EnviroSession {
public:
    EnviroSession()
        : session(&scene, &settings, nullptr, nullptr, ICore::AdditionalInfo(), nullptr,
                  TestScheduler::instance().get()) {}

    void setBackground(SharedPtr<Abstract::Map> const& map, Rgb const& constant = Rgb()) {
        scene.setBackground(ColorOrMap(map, constant));
    }

    void setInt(SettingId const id, int const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeInt(value));
    }
    void setFloat(SettingId const id, float const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeFloat(value));
    }

    EnviroParts parts() {
        return EnviroParts{settings, scene, session.raytracingCore->sceneBox(), session.scheduler,
                           ShadingParts::of(&session)};
    }

    Scene scene;
    MapSettings settings;
    InternalInterface session;
};

} // namespace Tessra::Testing
