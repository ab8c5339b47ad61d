#pragma once

namespace Tessra {

class DirectLightingCore;
class ShadeContext;
struct ShadeResult;

// Adds the light of the frame's light shaders at the context's hit: every shader whose node list
// admits the hit instance's source node gives four component colours L0..L3 and a blend colour h;
// direct[c] += h x Lc, and shadows += (1 - h) x (L0 + L1 + L2 + L3) (the transparency stays).
// Used by the shading core's sContext and by the path-tracing GI solver.
void addLightShaderLighting(DirectLightingCore const& core, ShadeContext const& context, ShadeResult& result);

} // namespace Tessra
