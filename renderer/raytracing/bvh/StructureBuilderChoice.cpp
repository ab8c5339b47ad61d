/*
 * Picks the builder for one group by its primitive count first and the settings second. The early
 * returns are in order of priority, so a small group stays naive whatever the settings say.
 */
#include "renderer/raytracing/bvh/StructureBuilderChoice.h"

#include "base/common/Exception.h"
#include "base/string/String.h"
#include "renderer/api/Settings.h"
#include "renderer/raytracing/bvh/NaiveAccStructure.h"
#include "renderer/raytracing/bvh/SahBvhBuilder.h"
#include "renderer/settingIds/SettingsEnums.h"

namespace Tessra {

namespace {

constexpr int MIN_BVH_PRIMITIVES = 16;

} // namespace

AutoPtr<Abstract::StructureBuilder> getStructureBuilder(GeometryFrame const& frame, int const primitiveCount) {
    if (primitiveCount < MIN_BVH_PRIMITIVES) {
        return makeAutoPtr<NaiveStructureBuilder>();
    }
    Abstract::Settings const& settings = frame.settings;
    // Comes before the structure setting and so overrides it. The naive builder leaves the group's
    // primitive order untouched, whereas SahBvhBuilder rearranges it.
    if (!settings.value<SettingId::SystemSceneExportPath>().isEmpty()) {
        return makeAutoPtr<NaiveStructureBuilder>();
    }
    switch (settings.value<SettingId::GeometryAccelerationStructure>()) {
    case AccelerationStructureType::None:
        return makeAutoPtr<NaiveStructureBuilder>();
    case AccelerationStructureType::BvhSAH:
        return makeAutoPtr<SahBvhBuilder>(frame.runState, frame.logger);
    default:
        STOP;
    }
}

} // namespace Tessra
