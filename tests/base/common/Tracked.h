#pragma once

#include "base/common/Object.h"

namespace Tessra::Testing {

// A value that counts its own destruction in the counter it is given.
class Tracked : public Polymorphic {
public:
    explicit Tracked(int* destroyed, int value = 0) : mDestroyed(destroyed), mValue(value) {}
    ~Tracked() override { ++*mDestroyed; }
    int value() const { return mValue; }

private:
    int* mDestroyed;
    int mValue;
};

} // namespace Tessra::Testing
