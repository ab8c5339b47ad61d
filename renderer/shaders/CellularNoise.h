#pragma once

#include "base/common/AutoPtr.h"
#include "base/math/Float4.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/structs/Pos.h"

#include <array>
#include <cstdint>

namespace Tessra {

class IShadeContext;

// Cellular (Worley) noise: the distances from a point to its four nearest feature points. Feature
// points are never stored; every unit cube of space derives its 1 to 9 points from a hash of its
// integer coordinates, so the pattern is the same in every run and on every thread.
class CellularEvaluator {
public:
    // The four smallest squared distances seen so far, ascending.
    class Result {
    public:
        // All four values +infinity.
        void reset();

        // Takes a squared distance held in all four lanes. A value smaller than the largest kept one
        // goes to its sorted place and the largest drops out; a value equal to a kept one goes after
        // it.
        void insertPoint(Float4 const& squaredDistance);

        // Replaces every value by its square root.
        void computeSquareRoots();

        Float4 const& getValues() const { return mValues; }

    private:
        Float4 mValues;
    };

    // `density` is the mean number of feature points per cube.
    explicit CellularEvaluator(float density);

    // The distances from `point` (x, y and z) to its four nearest feature points, ascending.
    Float4 eval(Pos const& point) const;

    // The hash of the cube that holds `point`, each coordinate truncated to an integer.
    static std::uint32_t getCubeId(Pos const& point);
    static std::uint32_t getCubeId(int x, int y, int z);

    // The number of feature points (1 to 9) of a cube for a uniform number `u`.
    int computePointCount(float u) const;

private:
    // Inserts the squared distances from `point` to every feature point of the cube whose low corner is (x, y, z).
    void insertCubePoints(int x, int y, int z, Float4 const& point, Result& result) const;

    // Cumulative Poisson probabilities of 1 to k + 1 points per cube, for k = 0 to 7.
    std::array<float, 8> mCumulative;
};

// Cellular noise at a shading point: a weighted sum of the four nearest feature-point distances at the
// point's scaled UVW coordinates, plus an offset. A host's noise map sets the public fields after
// construction; evaluations only read and may run on any number of threads at once.
class CellularShader {
public:
    // The default weights, offset and scale, with an evaluator of density 3.
    CellularShader();

    // Copies every field; the evaluator is copied into a new one of this shader's own.
    CellularShader& operator=(CellularShader const& other);

    ~CellularShader();

    // F1 * w1 + F2 * w2 + F3 * w3 + F4 * w4 + offset at the mapped point times `scale`.
    float eval(IShadeContext const& context) const;

    UvMapper mapper;
    // Weight of the first to fourth distance.
    Float4 weights = Float4(-1.f, -1.f, 2.f, 0.f);
    float offset = 1.f;
    // Factor on the UVW point before the noise lookup.
    float scale = 1.f;

private:
    AutoPtr<CellularEvaluator> mEvaluator;
};

} // namespace Tessra
