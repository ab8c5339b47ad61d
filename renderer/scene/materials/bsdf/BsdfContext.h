#pragma once

namespace Tessra {

// The BSDF state of one hit, kept inline in its shading context: the material's BSDF fills it on
// first use; a new hit clears the evaluated flag and the element count.
struct BsdfContext {
    bool evaluated = false;
    int count = 0;
};

} // namespace Tessra
