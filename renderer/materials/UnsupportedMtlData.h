#pragma once

#include "base/common/SharedPtr.h"
#include "base/string/String.h"
#include "renderer/api/IMaterial.h"
#include "renderer/scene/materialModel/SharedMtlData.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

// A placeholder for a material the host cannot convert: it shows a text on its surfaces.
struct UnsupportedMtlData : SharedMtlData {
    String text;
    // The colour behind the text.
    Rgb background;

    SharedPtr<IMaterial> createMaterial() const;
};

} // namespace Tessra
