#pragma once

namespace Tessra::Detail {

// Layers below this amount, or below this remaining weight, take no part.
inline constexpr float LAYER_WEIGHT_EPSILON = 1e-6f;

// Front-to-back composition of `count` layers stored bottom first: visits them from the top down,
// each taking its amount of the weight that the layers above it left. amountOf(i) gives layer i's
// amount in [0, 1]; add(i, weight) is called for every layer that contributes. A layer whose
// amount is at most 1e-6 is passed over without add, and the visit ends once less than 1e-6 of
// the weight is left.
template <typename AmountOf, typename Add>
void composeFrontToBack(int const count, AmountOf&& amountOf, Add&& add) {
    float remaining = 1.f;
    for (int i = count - 1; i >= 0; --i) {
        float const amount = amountOf(i);
        if (amount <= LAYER_WEIGHT_EPSILON) {
            continue;
        }
        add(i, remaining * amount);
        remaining *= 1.f - amount;
        if (remaining < LAYER_WEIGHT_EPSILON) {
            return;
        }
    }
}

} // namespace Tessra::Detail
