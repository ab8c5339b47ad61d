#pragma once

namespace Tessra {

class RaytracingCore;
class ShadeContext;
struct HitInfo;

namespace Detail {

// Makes a traversal's hit list ready for its users: sorts it by distance, drops the tail behind
// the first unresolved or opaque entry (while more than two entries are left) and finalises every
// unresolved entry through the context. Returns the new count.
int prepareHitList(RaytracingCore const& core, ShadeContext& context, HitInfo* hits, int count);

} // namespace Detail

} // namespace Tessra
