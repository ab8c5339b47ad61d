#pragma once

#include "renderer/lights/Light.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Tessra::Testing {

// A light for the direct-lighting solvers' tests, with the flux, centre, bounds, normal and
// per-point answers it is given. Every sample is accepted (unless `rejectAll`): it lies at the
// centre with the light's id in the position's free lane, colour 1 and a pdf of 1, so that the
// written pdf is the solver's selection probability. It counts the calls and samples asked of it
// and, when `recording`, keeps the random pairs it was given. The test areas make their kinds of
// light with functions beside their fixtures (countingLight, groupLight, cutLight).
class TestLight : public Abstract::Light {
public:
    // What radianceEstimate or radianceBound answers at a point.
    using Answer = std::function<float(TestLight const&, Pos const&)>;

    TestLight(float const flux, Pos const& center, BoundingBox<Pos> const& box, Dir const& normal)
        : flux(flux), center(center), box(box), normal(normal) {}

    float getSceneFlux() const override { return flux; }
    Pos getCentroid() const override { return center; }
    float radianceEstimate(float, Pos const position, Dir) const override { return estimateAt(*this, position); }
    float radianceBound(float, Pos const position, Dir, ShadingPtType) const override {
        return boundAt(*this, position);
    }
    ColorPdf emittedTo(float, Pos, Dir, Pos) const override { return ColorPdf(); }
    int getSamples(LightContext const& context, int const count) const override {
        asked += count;
        ++calls;
        if (rejectAll) {
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            if (recording) {
                received.push_back(context.randoms[i]);
            }
            Pos position = center;
            position.w = float(id);
            context.outPositions[i] = position;
            context.outSamples[i].color = WideRGB(1.f, 1.f, 1.f);
            context.outSamples[i].pdf = 1.f;
            context.outFlags[i] = sampleFlags;
        }
        return count;
    }
    void emitPhoton(float, Vector2, Vector2, EmittedPhoton&) const override {}
    WideRGB photonStats(float, Ray const&, Dir, float&, float&) const override { return WideRGB(); }
    BoundingBox<Pos> getBoundingBox(float, BBoxType) const override { return box; }
    BoundingBox<Pos> getNormalBoundingBox(float, BBoxType) const override {
        return normalBox ? *normalBox : BoundingBox<Pos>{toPos(normal), toPos(normal)};
    }
    bool getCullingPlane(float, Pos& point, Dir& planeNormal) const override {
        if (!oneSided) {
            return false;
        }
        point = center;
        planeNormal = normal;
        return true;
    }
    bool isEnvironment() const override { return environment; }

    // `bound` whatever the point.
    static float constantBound(TestLight const& light, Pos const&) { return light.bound; }
    // flux / (1 + d^2) at distance d from the centre.
    static float inverseSquare(TestLight const& light, Pos const& position) {
        Dir const d = light.center - position;
        return light.flux / (dot(d, d) + 1.f);
    }

    float flux;
    Pos center;
    BoundingBox<Pos> box;
    Dir normal;
    // The normals' box when it is not the normal alone.
    std::optional<BoundingBox<Pos>> normalBox;
    // A one-sided light has a culling plane through its centre.
    bool oneSided = true;
    bool environment = false;
    int id = 0;
    bool rejectAll = false;
    bool recording = false;
    // The answer of constantBound.
    float bound = 1.f;
    Answer estimateAt = constantBound;
    Answer boundAt = constantBound;
    mutable std::int64_t asked = 0;
    mutable int calls = 0;
    mutable std::vector<Vector2> received;
};

} // namespace Tessra::Testing
