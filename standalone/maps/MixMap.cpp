/*
 * Combines two inputs, a and b, with an operation chosen once in the constructor. Each evaluation
 * reads both inputs in the same form (colour, mono or bump), asks amount() for the blend weight
 * and passes the components one by one through combine(). The third input is parsed, evaluated and
 * exported for Mix alone, so these three places must agree on that condition.
 */
#include "standalone/maps/MixMap.h"

#include "base/common/Exception.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/MtlParserXml.h"

#include <algorithm>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;

} // namespace

MixMap::MixMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser, SharedPtr<UvMapper>& mapper)
    : MapBase("MixMap", mapper) {
    // The table requires a, b and operation, which is why their getChild results are dereferenced
    // without a test. amountB is optional here because the need for it depends on the operation,
    // read further down.
    validator.validateChildren(element, {
                                            {"uvMap", 0, 1, {}},
                                            {"a", 1, 1, {}},
                                            {"b", 1, 1, {}},
                                            {"amountB", 0, 1, {}},
                                            {"operation", 1, 1, F::LEAF | F::STRING},
                                        });
    validator.validateNode(element, F::COMPOUND);
    mA = parser.parseMap(validator, *element.getChild("a"), mapper);
    mB = parser.parseMap(validator, *element.getChild("b"), mapper);
    XmlReaderNode const& operation = *element.getChild("operation");
    String const word = operation.getValue();
    if (!readWord(word, mOperation)) {
        validator.fail(operation,
                       "Unknown operation: '" + word + "'. Allowed values are: " + allowedWords<Operation>());
    }
    // This must follow the reading of mOperation. With another operation an amountB child passes
    // the table but is not parsed, and mAmountB keeps its default state.
    if (mOperation == Operation::Mix) {
        XmlReaderNode const* const amount = element.getChild("amountB");
        if (!amount) {
            validator.fail(element, "amountB node is required with mix operation");
        }
        mAmountB = parser.parseMap(validator, *amount, mapper);
    }
}

float MixMap::amount(IShadeContext const& context, TextureCache* const cache) const {
    if (mOperation != Operation::Mix) {
        return 0.f;
    }
    // Limiting the weight keeps Mix between a and b: an amount of 1.7 becomes 1 and gives b alone,
    // and -0.2 becomes 0 and gives a alone.
    return std::max(std::min(mAmountB.evalMono(context, cache), 1.f), 0.f);
}

namespace {

// One component of the operation; `t` is the amount of b, used by Mix alone.
float combine(MixMap::Operation const operation, float const a, float const b, float const t) {
    switch (operation) {
    case MixMap::Operation::Mix:
        // With a = 0.2, b = 0.6 and t = 0.25 this gives 0.15 + 0.15 = 0.3.
        return a * (1.f - t) + b * t;
    case MixMap::Operation::Add:
        return a + b;
    case MixMap::Operation::Sub:
        return a - b;
    case MixMap::Operation::Mul:
        return a * b;
    }
    STOP;
}

} // namespace

Rgb MixMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    Rgb const a = mA.evalColor(context, cache);
    Rgb const b = mB.evalColor(context, cache);
    // Evaluated once, so that the three channels share one weight.
    float const t = amount(context, cache);
    return Rgb(combine(mOperation, a.r, b.r, t), combine(mOperation, a.g, b.g, t), combine(mOperation, a.b, b.b, t));
}

float MixMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    // The operation works on the inputs' mono values directly, without forming the combined colour
    // first.
    float const a = mA.evalMono(context, cache);
    float const b = mB.evalMono(context, cache);
    return combine(mOperation, a, b, amount(context, cache));
}

Dir MixMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    Dir const a = mA.evalBump(context, cache);
    Dir const b = mB.evalBump(context, cache);
    float const t = amount(context, cache);
    // With Mul, a zero bump from either input cancels the other's; with Add, it leaves the other's
    // unchanged.
    return Dir(combine(mOperation, a.x, b.x, t), combine(mOperation, a.y, b.y, t), combine(mOperation, a.z, b.z, t));
}

bool MixMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"mix");
    writer.uvMap();
    writer.input(L"a", mA, false);
    writer.input(L"b", mB, false);
    // Only the blend reads the amount.
    if (mOperation == Operation::Mix) {
        // Requested as a scalar, since amount() reads it through evalMono, whereas a and b are
        // also read as colours.
        writer.input(L"amountB", mAmountB, true);
    }
    writer.word(L"operation", mOperation);
    return true;
}

} // namespace Tessra
