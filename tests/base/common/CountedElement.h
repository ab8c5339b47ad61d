#pragma once

#include <utility>

namespace Tessra::Test {

// What happened to CountedElement objects since the last reset.
struct ElementCounts {
    int defaultConstructed = 0;
    int copyConstructed = 0;
    int moveConstructed = 0;
    int valueConstructed = 0;
    int copyAssigned = 0;
    int moveAssigned = 0;
    int destroyed = 0;

    int constructed() const { return defaultConstructed + copyConstructed + moveConstructed + valueConstructed; }
    int alive() const { return constructed() - destroyed; }

    ElementCounts operator-(ElementCounts const& earlier) const {
        return {defaultConstructed - earlier.defaultConstructed, copyConstructed - earlier.copyConstructed,
                moveConstructed - earlier.moveConstructed,       valueConstructed - earlier.valueConstructed,
                copyAssigned - earlier.copyAssigned,             moveAssigned - earlier.moveAssigned,
                destroyed - earlier.destroyed};
    }
};

// An element that counts what happens to it, so container tests can check exactly which
// constructions, assignments and destructions an operation performed.
struct CountedElement {
    static inline ElementCounts counts;
    static void resetCounts() { counts = ElementCounts(); }
    // What happened since the given snapshot of counts.
    static ElementCounts since(ElementCounts const& snapshot) { return counts - snapshot; }

    CountedElement() { ++counts.defaultConstructed; }
    explicit CountedElement(int v) : value(v) { ++counts.valueConstructed; }
    CountedElement(CountedElement const& other) : value(other.value) { ++counts.copyConstructed; }
    CountedElement(CountedElement&& other) noexcept : value(std::exchange(other.value, -1)) { ++counts.moveConstructed; }
    CountedElement& operator=(CountedElement const& other) {
        value = other.value;
        ++counts.copyAssigned;
        return *this;
    }
    CountedElement& operator=(CountedElement&& other) noexcept {
        value = std::exchange(other.value, -1);
        ++counts.moveAssigned;
        return *this;
    }
    ~CountedElement() { ++counts.destroyed; }

    int value = 0;
};

} // namespace Tessra::Test
