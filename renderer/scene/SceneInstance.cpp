/*
 * Keeps an instance's transforms and its material sets, and marks its geometry group as changed
 * whenever either is edited. Setting a transform derives the inverse for each motion sample, one
 * for the middle of the motion, and the translation and scale bounds. A single sample that cannot
 * be inverted makes the whole instance unrenderable, and material lookups then return null.
 */
#include "renderer/scene/SceneInstance.h"

#include "renderer/scene/SceneGeometry.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

bool isFinite(AffineTm const& tm) {
    for (int row = 0; row < 3; ++row) {
        for (int lane = 0; lane < 4; ++lane) {
            if (!std::isfinite(tm[row][lane])) {
                return false;
            }
        }
    }
    return true;
}

// The inverse of a finite transform with a non-zero determinant; empty otherwise.
bool invert(AffineTm const& tm, AffineTm& inverse) {
    if (!isFinite(tm)) {
        return false;
    }
    // A zero determinant shows up as infinities or NaNs in the result, so checking the inverse
    // replaces a determinant test.
    inverse = tm.inverse();
    return isFinite(inverse);
}

// Leaves out lane 3, the translation: a row (3, 4, 0, 9) gives 5.
float rowLength(Float4 const& row) {
    return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
}

} // namespace

SceneInstance::SceneInstance(GeometryGroup* const group, std::uint64_t const id, void* const sourceNode,
                             Abstract::InstanceData* const data)
    : data(data), sourceNode(sourceNode), group(group), id(id) {}

std::int32_t SceneInstance::addMaterial(IMaterialSet const& set) {
    group->materialsChanged = true;
    // Taken before the push, so the id is the new set's own index: 2 when two sets exist.
    std::int32_t const materialId = nextMaterialId();
    materialSets.push(MaterialSet(set));
    return materialId;
}

void SceneInstance::clearMaterials() {
    group->materialsChanged = true;
    materialSets.clear();
}

void SceneInstance::setTm(AnimatedType<AffineTm> const& tm) {
    objectToWorld = tm;
    maxTranslation = -1.f;
    maxScale = 0.f;
    renderable = true;

    int const count = tm.sampleCount();
    AffineTm middle = tm.staticValue();
    if (count == 1) {
        middle = tm.sample(0);
    } else if (count >= 2) {
        // Four samples give e = 1.5, halfway between samples 1 and 2; three give e = 1, exactly
        // sample 1. Sample i + 1 exists for any count from 2 up.
        float const e = float(count - 1) * 0.5f;
        int const i = int(e);
        middle = lerp(tm.sample(i), tm.sample(i + 1), e - float(i));
    }
    renderable = invert(middle, worldToObjectMid);

    if (count >= 2) {
        worldToObject.samples().resize(count, true);
    } else {
        worldToObject.samples().dealloc();
    }
    // Zero or one sample still takes one pass, whose inverse goes into the static value.
    int const keys = std::max(count, 1);
    for (int k = 0; k < keys; ++k) {
        AffineTm const& sample = count == 0 ? tm.staticValue() : tm.sample(k);
        AffineTm& inverse = count >= 2 ? worldToObject.sample(k) : worldToObject.staticValue();
        renderable = invert(sample, inverse) && renderable;
        float const translation = std::sqrt(sample[0][3] * sample[0][3] + sample[1][3] * sample[1][3] +
                                            sample[2][3] * sample[2][3]);
        maxTranslation = std::max(maxTranslation, translation);
        maxScale = std::max(maxScale, (rowLength(sample[0]) + rowLength(sample[1]) + rowLength(sample[2])) / 3.f);
    }

    if (!renderable) {
        // Nothing non-finite reaches the ray queries, the boxes or the choice of the most detailed
        // instance.
        worldToObjectMid = AffineTm();
        for (int k = 0; k < worldToObject.sampleCount(); ++k) {
            worldToObject.sample(k) = AffineTm();
        }
        worldToObject.staticValue() = AffineTm();
        maxTranslation = -1.f;
        maxScale = 0.f;
    }
    group->instancesChanged = true;
}

Abstract::Material* SceneInstance::getMaterial(std::int32_t const materialId, RayType const rayType) const {
    std::int32_t const sets = materialSets.size();
    // Without sets the modulo below would divide by zero, and a negative id would give a negative
    // index.
    if (!renderable || materialId < 0 || sets == 0) {
        return nullptr;
    }
    // Ids past the end wrap around: with three sets, id 7 picks set 1.
    return materialSets[materialId % sets].get(rayType);
}

} // namespace Tessra
