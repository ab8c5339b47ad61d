/*
 * Turns a texture element into a shader configuration, evaluates the resulting shader and writes
 * the configuration back as XML. The constructor gathers the settings in a local config and hands
 * it to the parser with the image path and a weak reference to the shader. The three evaluators
 * are thin calls into that shader and differ in what they take from its result. Writing reads the
 * shader's own config rather than values kept in the map, so it depends on the image having
 * arrived.
 */
#include "standalone/maps/TextureMap.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/shaders/imageTexture/ImageTexture.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWords.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/MtlParserXml.h"

#include <cwctype>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;

// The first blank-delimited word of the text; empty when it holds none.
String firstWord(String const& text) {
    // For two blanks followed by "abc d", start stops at 2 and end at 5, giving "abc". For blank
    // text both reach the length, and the substring is empty.
    int start = 0;
    while (start < text.length() && iswspace(static_cast<wint_t>(text[start]))) {
        ++start;
    }
    int end = start;
    while (end < text.length() && !iswspace(static_cast<wint_t>(text[end]))) {
        ++end;
    }
    return text.getSubstr(start, end - start);
}

// A "crop" or "placement" group: its four edges, each required.
void readWindow(XmlValidator const& validator, XmlReaderNode const& window, float& startX, float& startY, float& endX,
                float& endY) {
    // All four edges are required, so the reads below replace each default and a window is never a
    // mix of given and default edges.
    validator.validateChildren(window, {
                                           {"startX", 1, 1, F::LEAF | F::FLOAT},
                                           {"endX", 1, 1, F::LEAF | F::FLOAT},
                                           {"startY", 1, 1, F::LEAF | F::FLOAT},
                                           {"endY", 1, 1, F::LEAF | F::FLOAT},
                                       });
    validator.validateNode(window, F::COMPOUND | F::NO_ATTRIBUTES);
    // The parameters run startX, startY, endX, endY while the table pairs the X edges first. All
    // are floats, so the compiler would not notice a swapped argument.
    readFloatChild(window, "startX", startX);
    readFloatChild(window, "startY", startY);
    readFloatChild(window, "endX", endX);
    readFloatChild(window, "endY", endY);
}

// A "crop" or "placement" group with its edges in the group's table order.
void writeWindow(XmlWriterNode& window, float const startX, float const startY, float const endX, float const endY) {
    window.addChild("startX", exportText(startX));
    window.addChild("endX", exportText(endX));
    window.addChild("startY", exportText(startY));
    window.addChild("endY", exportText(endY));
}

} // namespace

TextureMap::TextureMap(XmlValidator& validator, XmlReaderNode const& element, FilePath folder,
                       SharedPtr<UvMapper>& mapper, MtlParserXml& parser)
    : MapBase("TextureMap", mapper), mShader(makeSharedPtr<TextureShader>()) {
    validator.validateChildren(element, {
                                            {"image", 1, 1, F::LEAF | F::STRING},
                                            {"uvMap", 0, 1, {}},
                                            {"gamma", 0, 1, F::LEAF | F::FLOAT},
                                            {"bumpStrength", 0, 1, F::LEAF | F::FLOAT},
                                            {"interpolation", 0, 1, F::LEAF | F::STRING},
                                            {"crop", 0, 1, F::COMPOUND},
                                            {"placement", 0, 1, F::COMPOUND},
                                        });
    validator.validateNode(element, F::COMPOUND);

    TextureShader::Config config;
    readFloatChild(element, "gamma", config.gamma);
    readFloatChild(element, "bumpStrength", config.bumpStrength);
    // Blank text counts as no choice and keeps the config's default; only a word that matches no
    // mode is an error.
    if (XmlReaderNode const* const interpolation = element.getChild("interpolation")) {
        String const word = firstWord(interpolation->getValue());
        if (!word.isEmpty() && !readWord(word, config.interpolation)) {
            validator.fail(*interpolation, "Invalid interpolation mode: '" + word + "', expected:" +
                                               allowedWords<TextureShader::InterpolationMode>());
        }
    }
    if (XmlReaderNode const* const crop = element.getChild("crop")) {
        readWindow(validator, *crop, config.cropStartX, config.cropStartY, config.cropEndX, config.cropEndY);
        // The flag records that a crop was given, even one whose edges equal the defaults, and
        // writeElement uses it to decide whether to write the group.
        config.crop = true;
    }
    if (XmlReaderNode const* const placement = element.getChild("placement")) {
        readWindow(validator, *placement, config.placementStartX, config.placementStartY, config.placementEndX,
                   config.placementEndY);
        config.placement = true;
    }
    // The config derives from UvMapper, and this assignment replaces only that base part, so the
    // settings read above survive. A null mapper gives the default mapping.
    static_cast<UvMapper&>(config) = mapper ? *mapper : UvMapper();

    FilePath const image = folder / element.getChild("image")->getValue();
    // This comes last because the config must be complete when it is handed over. The weak pointer
    // keeps a pending request from prolonging the shader's life after the map is gone.
    parser.requestTexture(image, config, WeakPtr<TextureShader>(mShader));
}

Rgb TextureMap::evalColor(IShadeContext const& context, TextureCache*, float& alpha) const {
    // The shader requires this output, but the map makes no use of it; the returned value is taken
    // as it is.
    bool outside = false;
    Float4 const value = mShader->eval(context, true, outside);
    alpha = value[3];
    return Rgb(value[0], value[1], value[2]);
}

float TextureMap::evalMono(IShadeContext const& context, TextureCache*, float& alpha) const {
    // Unlike evalColor, this leaves the image's alpha in value[3] unused, so a transparent texel
    // still reports alpha 1.
    alpha = 1.f;
    bool outside = false;
    Float4 const value = mShader->eval(context, true, outside);
    return ColorOrMap::MONO_WEIGHT * value[0] + ColorOrMap::MONO_WEIGHT * value[1] +
           ColorOrMap::MONO_WEIGHT * value[2];
}

Dir TextureMap::evalBump(IShadeContext const& context, TextureCache*) const {
    bool outside = false;
    return mShader->evalBumpMap(context, outside);
}

bool TextureMap::writeElement(MapWriter& writer) const {
    // Without its image the texture has nothing to name; the exporter writes its fallback.
    TextureShader::Config const& config = mShader->getConfig();
    // This test comes before anything is written, so returning false leaves no half-written
    // element behind.
    if (!config.image || !config.image->isValid()) {
        return false;
    }
    // Comparing against a fresh config uses the same defaults the constructor starts from, so the
    // two cannot drift apart.
    TextureShader::Config const defaults;
    writer.classWord(L"texture");
    // The text written is whatever the resource manager returns for the image file, which may
    // differ from the path that was read.
    writer.child(L"image").setValue(writer.manager().requestFile(FilePath(config.image->fileName())));
    writer.uvMap();
    // The automatic gamma resolved to the image's own when the image was loaded.
    writer.value(L"gamma", config.gamma, defaults.gamma);
    writer.value(L"bumpStrength", config.bumpStrength, defaults.bumpStrength);
    writer.word(L"interpolation", config.interpolation, defaults.interpolation);
    // A window is written whole or not at all, since readWindow demands all four edges; its edges
    // are not compared with defaults one by one.
    if (config.crop) {
        writeWindow(writer.child(L"crop"), config.cropStartX, config.cropStartY, config.cropEndX, config.cropEndY);
    }
    if (config.placement) {
        writeWindow(writer.child(L"placement"), config.placementStartX, config.placementStartY, config.placementEndX,
                    config.placementEndY);
    }
    return true;
}

} // namespace Tessra
