#pragma once

#include "base/common/AutoPtr.h"
#include "renderer/raytracing/GeometryFrame.h"
#include "renderer/raytracing/bvh/AccStructure.h"

namespace Tessra {

// The builder of a geometry group's structure (the first matching rule):
//   fewer than 16 primitives                        -> NaiveStructureBuilder
//   "system.sceneExportPath" set                    -> NaiveStructureBuilder
//   "geometry.accelerationStructure" None           -> NaiveStructureBuilder
//   "geometry.accelerationStructure" BvhSAH         -> SahBvhBuilder
//   anything else                                   -> STOP
AutoPtr<Abstract::StructureBuilder> getStructureBuilder(GeometryFrame const& frame, int primitiveCount);

} // namespace Tessra
