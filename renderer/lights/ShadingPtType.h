#pragma once

namespace Tessra {

// The kind of a point that receives light; bit 0 marks a surface.
enum ShadingPtType : int {
    // No surface (a scattering point in a medium): light from every direction counts.
    AllDirections = 0,
    // A surface that only reflects: only light from the side its normal faces counts.
    FrontSide = 1,
    // A surface that also transmits: light from both sides counts.
    BothSides = 3,
};

} // namespace Tessra
