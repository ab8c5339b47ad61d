#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "standalone/maps/MapBase.h"

#include <cstdint>

namespace Tessra {

class MtlParserXml;
class XmlReaderNode;
class XmlValidator;

// Two inputs a and b combined: blended by a third input's mono value, added, subtracted or
// multiplied per channel. Results are not clamped.
class MixMap : public MapBase {
public:
    enum class Operation : std::int32_t {
        // a × (1 − t) + b × t, t = amountB's mono value clamped to [0, 1].
        Mix = 0,
        Add = 1,
        Sub = 2,
        Mul = 3,
    };

    MixMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser, SharedPtr<UvMapper>& mapper);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The operation on the inputs' bumps, component by component.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

private:
    bool writeElement(MapWriter& writer) const override;

    // The blend weight of b with Mix; 0, without evaluating amountB, with the other operations.
    float amount(IShadeContext const& context, TextureCache* cache) const;

    ColorOrMap mA;
    ColorOrMap mB;
    ColorOrMap mAmountB;
    Operation mOperation = static_cast<Operation>(-1);
};

template <>
struct EnumDefinition<MixMap::Operation> {
    static constexpr EnumDefinitionPair<MixMap::Operation> PAIRS[] = {
        {MixMap::Operation::Mix, L"mix"},
        {MixMap::Operation::Add, L"add"},
        {MixMap::Operation::Sub, L"sub"},
        {MixMap::Operation::Mul, L"mul"},
    };
};

} // namespace Tessra
