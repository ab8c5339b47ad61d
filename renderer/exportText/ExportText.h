#pragma once

#include "base/math/AffineTm.h"
#include "base/string/FloatText.h"
#include "base/string/String.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

class XmlWriterNode;

// The text forms in which an exported scene and its libraries write values; the application's
// parsers read each of them back to the same value. Numbers are floats in floatText; the
// components of one value are separated by single spaces.

// "1" or "0".
String exportText(bool value);
// Decimal.
String exportText(int value);
String exportText(float value);
// r g b.
String exportText(Rgb const& value);
// x y z.
String exportText(Pos const& value);
String exportText(Dir const& value);
// The twelve numbers row by row: each row's three linear terms, then its translation.
String exportText(AffineTm const& value);
// "0x" and the address in lower-case hexadecimal without leading zeros; null gives "0x0". Scene
// nodes are named by their handle's address.
String addressText(void const* address);

// A transform into `node`: a static one as the node's text; an animated one as a child
// "animatedTm" with the attribute "samples" (the sample count) and one child "sample" per sample,
// in order.
void saveTm(AnimatedType<AffineTm> const& value, XmlWriterNode& node);
// A point or direction as saveTm does, with the child "animatedXyz".
void saveXyz(AnimatedType<Pos> const& value, XmlWriterNode& node);
void saveXyz(AnimatedType<Dir> const& value, XmlWriterNode& node);

} // namespace Tessra
