#pragma once

#include "renderer/scene/materialModel/ColorOrMap.h"

namespace Tessra {

class IResourceManager;
class NativeMtl;
class XmlWriterNode;

namespace Detail {

// The exported form of an input differs from the default's: it has a map (no default has one) or
// its colour differs in a channel (NaN differs).
bool inputDiffers(ColorOrMap const& input, Rgb const& defaultColor) noexcept;

// Adds the child `name` to `parent` and writes the input into it through the manager.
void writeInput(IResourceManager& manager, XmlWriterNode& parent, char const* name, ColorOrMap const& input,
                bool scalar);

// A map as an input of its own (a bump or background-override map): its reference over a black
// constant, which writes no text.
void writeMapOnly(IResourceManager& manager, XmlWriterNode& parent, char const* name,
                  SharedPtr<Abstract::Map> const& map);

// The shadow-catcher layout of a native material made by ShadowCatcherMtlData::createMaterial.
void exportShadowCatcher(NativeMtl const& material, IResourceManager& manager, XmlWriterNode& node);

} // namespace Detail

} // namespace Tessra
