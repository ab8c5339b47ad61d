#pragma once

#include "base/string/String.h"
#include "base/string/ToStr.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

namespace Tessra {

namespace Abstract {
class Settings;
} // namespace Abstract

// Three numbers x, y, z read in turn with a wide string stream in the classic conventions; true
// when all three were read (text after them is ignored). A failed read leaves the components as the
// stream leaves them: a component whose text is not a number becomes 0, one for which the text had
// already ended keeps its value, later ones are not read.
template <>
bool fromStr<Pos>(String const& text, Pos& value);
template <>
bool fromStr<Dir>(String const& text, Dir& value);

// "image.width" divided by "image.height", in single precision. Throws the settings' type-mismatch
// Exception when either is not an int.
float imageAspectRatio(Abstract::Settings const& settings);

} // namespace Tessra
