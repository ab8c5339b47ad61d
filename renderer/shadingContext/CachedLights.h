#pragma once

#include <cstddef>

namespace Tessra {

// Per-shading-point scratch of the direct solvers. One lives in every shading context and is passed
// to every solver call made at that point, so that work done for the point (per-point estimates, a
// light cut) is shared by sampling and by multiple-importance weighting. The shading code calls
// newPoint() whenever the context moves to another point.
struct CachedLights {
    // Room for the hierarchical solver's light cut, which that solver constructs in place on its
    // first use at a point (LightCut never allocates and is trivially destructible).
    static constexpr std::size_t LIGHT_CUT_BYTES = 8192;
    // The per-point table of the combined and group solvers holds one entry per light or group.
    static constexpr int MAX_LOCAL_ENTRIES = 255;

    void newPoint() noexcept {
        localCount = 0;
        cutValid = false;
    }

    alignas(16) std::byte lightCut[LIGHT_CUT_BYTES];
    // Whether `lightCut` holds a cut built for the current point.
    bool cutValid = false;
    // Running sums of the per-point estimates of a solver's lights or groups, in the solver's order.
    float localCdf[MAX_LOCAL_ENTRIES];
    // Number of filled entries of `localCdf`; 0 until a solver fills the table at this point.
    int localCount = 0;
    // 1 / the last filled entry of `localCdf`, for solvers that keep it.
    float localInvTotal = 0.f;
};

} // namespace Tessra
