/*
 * Tells whether a prepared frame has light to start paths from and whether media can take part in
 * it, and logs the warning for an unlit one. The functions only read the frame, and they take a
 * null lighting core, scene or logger as that part being absent.
 */
#include "renderer/renderers/FrameContents.h"

#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/SolverParts.h"

namespace Tessra::FrameContents {

bool hasLight(SolverParts const& frame) noexcept {
    DirectLightingCore const* const lighting = frame.directLighting;
    // The null test must come first, since the other two read through the pointer; a flux exactly
    // at the floor counts as unlit.
    return lighting && lighting->lightFlux() > NO_LIGHT_FLUX && lighting->pathLights().size() > 0;
}

void warnNoLight(SolverParts const& frame, char const* const engine) {
    if (frame.logger) {
        frame.logger->log(LogMessage(LogMessage::Type::Warning, String("The scene has no light: the ") +
                                                                    String(engine) + String(" renders a black image")));
    }
}

// Asks the cheap sources first and walks the instances' materials only when those find nothing;
// the first hit ends the search.
bool hasMedia(SolverParts const& frame) {
    DirectLightingCore const* const lighting = frame.directLighting;
    if (lighting && lighting->volumeShaders().size() > 0) {
        return true;
    }
    Scene const* const scene = frame.shading.scene;
    if (!scene) {
        return false;
    }
    if (scene->globalMedium || !scene->volumeShaders.empty()) {
        return true;
    }
    for (GeometryGroup const* const group : scene->geometryGroups) {
        for (SceneInstance const* const instance : group->instances) {
            for (MaterialSet const& set : instance->materialSets) {
                for (SharedPtr<Abstract::Material> const& material : set.materials) {
                    // Entries of a material set may be null and are skipped.
                    if (material && material->enclosesMedium) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

} // namespace Tessra::FrameContents
