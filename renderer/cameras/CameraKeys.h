#pragma once

#include "renderer/structs/AnimatedType.h"

// Reading and writing camera values key by key. A camera derives its animated values once per key
// of the description's origin; every other field is read at the same key.
namespace Tessra {

// The shutter time of key `key` out of `keyCount` keys; 0 for a static value or a single key.
inline float keyTime(int const key, int const keyCount) noexcept {
    return keyCount > 1 ? float(key) / float(keyCount - 1) : 0.f;
}

// The value of a field at key `key` of `keyCount` keys: its static value when it has no keys, its
// own key when it has at least `keyCount` keys, and otherwise its value at that key's time, so that
// nothing reads past the field's keys.
template <typename T, typename Allocator>
T valueAtKey(AnimatedType<T, Allocator> const& field, int const key, int const keyCount) noexcept {
    int const count = field.sampleCount();
    if (count == 0) {
        return field.staticValue();
    }
    if (count >= keyCount) {
        return field.sample(key);
    }
    return field.evaluate(keyTime(key, keyCount));
}

// Prepares a derived value for `keyCount` keys: a static value for 0 or 1 keys (a single derived
// value is never stored as one key), otherwise that many keys.
template <typename T, typename Allocator>
void resizeKeys(AnimatedType<T, Allocator>& field, int const keyCount) {
    if (keyCount <= 1) {
        field.samples().dealloc();
    } else {
        field.samples().resize(keyCount, false);
    }
}

// Stores key `key` of a value prepared by resizeKeys for `keyCount` keys.
template <typename T, typename Allocator>
void setKey(AnimatedType<T, Allocator>& field, int const key, int const keyCount, T const& value) noexcept {
    if (keyCount <= 1) {
        field.staticValue() = value;
    } else {
        field.sample(key) = value;
    }
}

} // namespace Tessra
