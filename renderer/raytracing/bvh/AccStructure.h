#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "renderer/structs/BoundingBox.h"

namespace Tessra {

class GeometryGroup;
class SceneInstance;
class ShadeContext;
struct IntersectAllData;

namespace Abstract {

class Settings;

// The ray-tracing structure of one geometry group, in the group's object space. Read-only between
// builds; any number of threads query it at once.
class AccStructure : public Polymorphic, public Noncopyable {
public:
    // The box of the group's primitives over the whole shutter interval.
    virtual BoundingBox<Pos> getBBox() const = 0;

    // The expected cost of one ray query, in primitive tests.
    virtual float getIntersectionCost() const = 0;

    // Records the hits of the context's ray with the instance of the group into the list (see
    // recordPrimitiveHit). True when the traversal stopped at a blocking hit because the list asked
    // for it.
    virtual bool intersectAll(ShadeContext& context, SceneInstance const* instance, IntersectAllData& data) const = 0;
};

// Makes the structure of one geometry group.
class StructureBuilder : public Noncopyable, public Polymorphic {
public:
    // Builds the structure of the group with the frame's settings; may reorder the group's
    // primitive array.
    virtual AutoPtr<AccStructure> build(Settings const& settings, GeometryGroup* group) = 0;
};

} // namespace Abstract

} // namespace Tessra
