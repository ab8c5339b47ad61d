#pragma once

#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/shaders/TextureShader.h"
#include "standalone/maps/MapBase.h"

namespace Tessra {

class MtlParserXml;
class XmlReaderNode;
class XmlValidator;

// A bitmap image through the core's texture shader. The constructor reads the "texture" map element
// ("image", "gamma", "bumpStrength", "interpolation", "crop", "placement") and asks the parser for
// the image; the parser configures the shader once the image is loaded. Until then the shader has
// no image and evaluates to zero.
class TextureMap : public MapBase {
public:
    // `folder` is the folder of the file being read, onto which "image" is joined; an empty
    // `mapper` means the default mapping. Bad input throws the validator's exception.
    TextureMap(XmlValidator& validator, XmlReaderNode const& element, FilePath folder, SharedPtr<UvMapper>& mapper,
               MtlParserXml& parser);

    // The image's filtered colour; alpha is the image's alpha.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The mean of the filtered colour; alpha 1.
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The image read as a height field.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

    TextureShader const& shader() const noexcept { return *mShader; }

private:
    bool writeElement(MapWriter& writer) const override;

    // Shared so that a pending texture request can tell whether the map still exists.
    SharedPtr<TextureShader> mShader;
};

} // namespace Tessra
