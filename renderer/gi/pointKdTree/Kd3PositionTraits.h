#pragma once

#include "renderer/structs/Pos.h"

namespace Tessra {

// Where a PointKdTree finds the position of a record that keeps it in a `position` field.
struct Kd3PositionTraits {
    template <typename Record>
    static Pos const& position(Record const& record) noexcept {
        return record.position;
    }
};

} // namespace Tessra
