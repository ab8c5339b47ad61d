#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/api/ICore.h"

namespace Tessra {

class Stats;

namespace Abstract {
class ImportanceModifier;
} // namespace Abstract

// What the frame-buffer window needs of the core that owns it beyond ICore. The window sits below
// the core in the include layers: the core implements `Owner` (renderer/core/Core.h) and the window
// finds it from the ICore it was given. A core without it (a test's own ICore) gets nothing.
namespace VfbCoreLink {

class Owner {
public:
    // Hands the render regions to the open render session; an empty pointer takes them back.
    virtual void setMultiregion(SharedPtr<Abstract::ImportanceModifier> const& regions) = 0;
    // The core's statistics.
    virtual Stats& stats() noexcept = 0;

protected:
    ~Owner() = default;
};

inline void setMultiregion(ICore* const core, SharedPtr<Abstract::ImportanceModifier> const& regions) {
    if (auto* const owner = dynamic_cast<Owner*>(core)) {
        owner->setMultiregion(regions);
    }
}

// Null for a core without the link.
inline Stats* stats(ICore* const core) {
    auto* const owner = dynamic_cast<Owner*>(core);
    return owner ? &owner->stats() : nullptr;
}

} // namespace VfbCoreLink
} // namespace Tessra
