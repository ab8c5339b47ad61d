#pragma once

namespace Tessra {

// The per-evaluation record that the code starting a shading evaluation makes on its stack and
// hands, unchanged, through every map it evaluates. Maps that cache per evaluation keep their
// state here; every evaluation also accepts a null record.
class TextureCache {};

} // namespace Tessra
