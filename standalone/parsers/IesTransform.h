#pragma once

#include "base/common/Optional.h"
#include "base/string/String.h"
#include "renderer/structs/Matrix33.h"
#include "renderer/structs/Pos.h"

namespace Tessra {

// The placement of an IES profile: the orientation (scale and shear removed) and the position.
struct IesTransform {
    Matrix33 orientation;
    Pos position;
};

// Reads twelve numbers, three rows of three linear terms and a translation, and makes the linear
// part orthonormal by averaging it with its inverse transpose until it settles (at least 101
// passes, then until the largest change is at most 0.001). None when the text does not begin with
// twelve numbers, a number is not finite, or the linear part is singular.
Optional<IesTransform> readIesTransform(String const& text);

} // namespace Tessra
