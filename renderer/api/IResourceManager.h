#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

namespace Tessra {

class ColorOrMap;
class IMaterial;
class XmlWriterNode;

// What materials, maps and render elements call while they write themselves into an exported
// scene: every referenced file, material and map is written once and referred to everywhere else.
class IResourceManager : public Polymorphic, public Noncopyable {
public:
    // Registers a source file to be copied once into the export and returns the text to write
    // for it into the scene.
    virtual String requestFile(FilePath const& path) = 0;

    // Writes the material's definition once and turns `node` into a reference to it.
    virtual void requestMaterial(IMaterial const* material, XmlWriterNode& node) = 0;

    // Writes the input's constant into `node` (for an input read as one number, `scalar`, one number
    // when the colour is grey; else its colour) unless a map stands over black and, for a map, the
    // map's definition once and a reference child to it.
    virtual void requestColorOrMap(ColorOrMap const& input, bool scalar, XmlWriterNode& node) = 0;
};

} // namespace Tessra
