#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

namespace Tessra {

// The host interface of the rendering core.
class ICore : public Polymorphic {
public:
    // The host's texts about a render session, copied when the session begins; the render report
    // and the render stamp read them. All texts are empty by default.
    struct AdditionalInfo {
        FilePath sceneFile;
        String frame;
        String camera;
        FilePath outputFile;
        // An XML text whose elements the render report copies.
        String hostData;
    };
};

} // namespace Tessra
