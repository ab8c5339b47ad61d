#pragma once

#include "LightTestSupport.h"

#include <algorithm>
#include <vector>

namespace Tessra::Testing {

// n x n stratified random pairs at the cell centres.
inline std::vector<Vector2> gridRandoms(int const n) {
    std::vector<Vector2> result;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            result.emplace_back((float(i) + 0.5f) / float(n), (float(j) + 0.5f) / float(n));
        }
    }
    return result;
}

// A receiving point of the given kind, at time 0.5.
inline LightContext receiverAt(Pos const& position, Dir const& normal = Dir(),
                               ShadingPtType const type = AllDirections) {
    LightContext context;
    context.position = position;
    context.normal = normal;
    context.pointType = type;
    context.time = 0.5f;
    return context;
}

// The samples that a light writes for the receiver with the given random pairs.
struct TakenSamples : LightTesting::SampleBatch {
    TakenSamples(Abstract::Light const& light, LightContext const& receiver, std::vector<Vector2> const& pairs)
        : SampleBatch(int(pairs.size())) {
        std::copy(pairs.begin(), pairs.end(), randoms.begin());
        LightContext query = receiver;
        query.randoms = context.randoms;
        query.outPositions = context.outPositions;
        query.outSamples = context.outSamples;
        query.outFlags = context.outFlags;
        count = light.getSamples(query, int(pairs.size()));
    }

    int count = 0;
};

} // namespace Tessra::Testing
