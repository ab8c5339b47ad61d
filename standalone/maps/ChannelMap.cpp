/*
 * Rebuilds a colour, an alpha and a mono value by picking a source for each out of a single input.
 * The constructor parses the input and up to five source words; evalColor() and evalMono() fetch
 * the input's colour and alpha through evalInput() and let pick() choose from them. Bump passes
 * straight through from the input, whatever the sources are. The sources are fixed after
 * construction.
 */
#include "standalone/maps/ChannelMap.h"

#include "base/common/Exception.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/MtlParserXml.h"

namespace Tessra {

namespace {

using F = XmlValidatorFlags;

float pick(ChannelMap::Source const source, Rgb const& color, float const alpha) {
    switch (source) {
    case ChannelMap::Source::R:
        return color.r;
    case ChannelMap::Source::G:
        return color.g;
    case ChannelMap::Source::B:
        return color.b;
    case ChannelMap::Source::A:
        return alpha;
    // For example, (0.3, 0.6, 0.9) gives 0.6; the input's alpha does not enter.
    case ChannelMap::Source::RgbIntensity:
        return ColorOrMap::MONO_WEIGHT * color.r + ColorOrMap::MONO_WEIGHT * color.g +
               ColorOrMap::MONO_WEIGHT * color.b;
    case ChannelMap::Source::One:
        return 1.f;
    }
    // The switch handles each enumerator and has no default, so only a value outside the enum gets
    // here. A new source needs its case above and its word in EnumDefinition.
    STOP;
}

} // namespace

ChannelMap::ChannelMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                       SharedPtr<UvMapper>& mapper)
    : MapBase("ChannelMap", mapper) {
    validator.validateChildren(element, {
                                            {"uvMap", 0, 1, {}},
                                            {"child", 1, 1, {}},
                                            {"rSource", 0, 1, F::LEAF | F::STRING},
                                            {"gSource", 0, 1, F::LEAF | F::STRING},
                                            {"bSource", 0, 1, F::LEAF | F::STRING},
                                            {"alphaSource", 0, 1, F::LEAF | F::STRING},
                                            {"monoSource", 0, 1, F::LEAF | F::STRING},
                                        });
    validator.validateNode(element, F::COMPOUND);
    // The dereference relies on the validation above, which demands exactly one child element.
    mChild = parser.parseMap(validator, *element.getChild("child"), mapper);
    // Pairs an element name with a reference to the member it sets, so readWord() writes straight
    // into the map. A missing element leaves the header's initialiser in place.
    struct SourceElement {
        wchar_t const* name;
        Source& field;
    };
    for (SourceElement const& source : {SourceElement{L"rSource", mRSource}, SourceElement{L"gSource", mGSource},
                                        SourceElement{L"bSource", mBSource}, SourceElement{L"alphaSource", mAlphaSource},
                                        SourceElement{L"monoSource", mMonoSource}}) {
        if (XmlReaderNode const* const child = element.getChild(source.name)) {
            String const word = child->getValue();
            if (!readWord(word, source.field)) {
                validator.fail(*child, "Unknown channel source: '" + word + "'. Allowed values are: " +
                                           allowedWords<Source>());
            }
        }
    }
}

Rgb ChannelMap::evalInput(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    if (!mChild.map) {
        alpha = 1.f;
        return mChild.color;
    }
    // The map itself is asked, so that its alpha comes back beside the colour and can serve as a
    // source.
    return mChild.map->evalColor(context, cache, alpha);
}

Rgb ChannelMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    float inputAlpha = 1.f;
    Rgb const input = evalInput(context, cache, inputAlpha);
    Rgb const result(pick(mRSource, input, inputAlpha), pick(mGSource, input, inputAlpha),
                     pick(mBSource, input, inputAlpha));
    alpha = pick(mAlphaSource, input, inputAlpha);
    return result;
}

// Evaluates the input in colour, not mono, because the mono source may name a single channel or
// the alpha. The input's alpha counts only as a possible source.
float ChannelMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    float inputAlpha = 1.f;
    Rgb const input = evalInput(context, cache, inputAlpha);
    return pick(mMonoSource, input, inputAlpha);
}

Dir ChannelMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    return mChild.evalBump(context, cache);
}

bool ChannelMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"channel");
    writer.uvMap();
    writer.input(L"child", mChild, false);
    // These defaults repeat the member initialisers in the header. An absent element leaves the
    // initialiser in force on reading, so the two must change together.
    writer.word(L"rSource", mRSource, Source::R);
    writer.word(L"gSource", mGSource, Source::G);
    writer.word(L"bSource", mBSource, Source::B);
    writer.word(L"alphaSource", mAlphaSource, Source::A);
    writer.word(L"monoSource", mMonoSource, Source::RgbIntensity);
    return true;
}

} // namespace Tessra
