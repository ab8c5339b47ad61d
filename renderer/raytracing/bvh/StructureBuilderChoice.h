#pragma once

#include "base/common/AutoPtr.h"
#include "renderer/raytracing/bvh/AccStructure.h"

namespace Tessra {

// The builder of a geometry group's structure (the first matching rule):
//   fewer than 16 primitives                      -> NaiveStructureBuilder
//   setting 806 "system.sceneExportPath" set      -> NaiveStructureBuilder
//   setting 101 "geometry.accelerationStructure" 0 (None)    -> NaiveStructureBuilder
//   setting 101 1 (BvhSAH)                        -> SahBvhBuilder
//   anything else                                 -> STOP
AutoPtr<Abstract::StructureBuilder> getStructureBuilder(InternalInterface* session, int primitiveCount);

} // namespace Tessra
