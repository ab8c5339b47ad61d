#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "standalone/maps/MapBase.h"

#include <cstdint>

namespace Tessra {

class XmlReaderNode;
class XmlValidator;

// Shows one kind of shading data at the point as a colour: its UVW coordinates, a normal, the
// facing ratio towards the camera, the distance from the camera or the UVW footprint.
class DataMap : public MapBase {
public:
    enum class Mode : std::int32_t {
        // The mapped coordinates as red, green and blue.
        Uvw = 0,
        // The shading normal moved from [-1, 1] to [0, 1].
        ShadingNormal = 1,
        // The geometric normal moved from [-1, 1] to [0, 1].
        GeometryNormal = 2,
        // |n . towards the camera|, grey.
        DotProduct = 3,
        // The straight distance to the camera, grey.
        ZDepth = 4,
        // The UVW footprint of the point.
        DUvw = 5,
    };

    // Reads the "data" map element; `mapper` is the mapping of the Uvw and DUvw modes (a default
    // mapping when empty). Bad input throws the validator's exception.
    DataMap(XmlValidator& validator, XmlReaderNode const& element, SharedPtr<UvMapper>& mapper);

    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

private:
    bool writeElement(MapWriter& writer) const override;

    Mode mMode = static_cast<Mode>(-1);
};

template <>
struct EnumDefinition<DataMap::Mode> {
    static constexpr EnumDefinitionPair<DataMap::Mode> PAIRS[] = {
        {DataMap::Mode::Uvw, L"uvw"},
        {DataMap::Mode::ShadingNormal, L"shadingNormal"},
        {DataMap::Mode::GeometryNormal, L"geometryNormal"},
        {DataMap::Mode::DotProduct, L"dotProduct"},
        {DataMap::Mode::ZDepth, L"zDepth"},
        {DataMap::Mode::DUvw, L"dUvw"},
    };
};

} // namespace Tessra
