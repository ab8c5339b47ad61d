#pragma once

#include "base/common/Exception.h"
#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/common/StaticArray.h"
#include "base/math/Float4.h"
#include "renderer/denoising/Feature.h"

#include <utility>

namespace Tessra {

// The guide features of one filtering run, at most four, built in place and kept in the order they
// were added; they are destroyed with the stack, the last one first.
class FeatureStack : public Noncopyable {
public:
    static constexpr int CAPACITY = 4;

    // Builds a feature at the end from the constructor arguments of Feature<Float4>; the stack must
    // not be full.
    template <typename... Args>
    Feature<Float4>& add(Args&&... args) {
        if (mCount == CAPACITY) {
            STOP;
        }
        Feature<Float4>& feature = mSlots[mCount].emplace(std::forward<Args>(args)...);
        ++mCount;
        return feature;
    }

    int size() const noexcept { return mCount; }
    bool isEmpty() const noexcept { return mCount == 0; }

    Feature<Float4> const& operator[](int const index) const noexcept { return *mSlots[index]; }

private:
    StaticArray<Optional<Feature<Float4>>, CAPACITY> mSlots;
    int mCount = 0;
};

} // namespace Tessra
