#include "standalone/maps/MixMap.h"

#include "base/common/Exception.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/parsers/MtlParserXml.h"

#include <algorithm>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;

} // namespace

MixMap::MixMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
               SharedPtr<UvMapper>& mapper)
    : MapBase("MixMap") {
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
    if (mOperation == Operation::Mix) {
        XmlReaderNode const* const amount = element.getChild("amountB");
        if (!amount) {
            validator.fail(element, "amountB node is required with mix operation");
        }
        mAmountB = parser.parseMap(validator, *amount, mapper);
    }
}

float MixMap::amount(IShadeContext const& context, TextureCache* const cache) const {
    return std::max(std::min(mAmountB.evalMono(context, cache), 1.f), 0.f);
}

Rgb MixMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    Rgb const a = mA.evalColor(context, cache);
    Rgb const b = mB.evalColor(context, cache);
    switch (mOperation) {
    case Operation::Mix: {
        float const t = amount(context, cache);
        return Rgb(a.r * (1.f - t) + b.r * t, a.g * (1.f - t) + b.g * t, a.b * (1.f - t) + b.b * t);
    }
    case Operation::Add:
        return Rgb(a.r + b.r, a.g + b.g, a.b + b.b);
    case Operation::Sub:
        return Rgb(a.r - b.r, a.g - b.g, a.b - b.b);
    case Operation::Mul:
        return Rgb(a.r * b.r, a.g * b.g, a.b * b.b);
    }
    STOP;
}

float MixMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    float const a = mA.evalMono(context, cache);
    float const b = mB.evalMono(context, cache);
    switch (mOperation) {
    case Operation::Mix: {
        float const t = amount(context, cache);
        return a * (1.f - t) + b * t;
    }
    case Operation::Add:
        return a + b;
    case Operation::Sub:
        return a - b;
    case Operation::Mul:
        return a * b;
    }
    STOP;
}

Dir MixMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    Dir const a = mA.evalBump(context, cache);
    Dir const b = mB.evalBump(context, cache);
    switch (mOperation) {
    case Operation::Mix: {
        float const t = amount(context, cache);
        return Dir(a.x * (1.f - t) + b.x * t, a.y * (1.f - t) + b.y * t, a.z * (1.f - t) + b.z * t);
    }
    case Operation::Add:
        return Dir(a.x + b.x, a.y + b.y, a.z + b.z);
    case Operation::Sub:
        return Dir(a.x - b.x, a.y - b.y, a.z - b.z);
    case Operation::Mul:
        return Dir(a.x * b.x, a.y * b.y, a.z * b.z);
    }
    STOP;
}

} // namespace Tessra
