/*
 * Builds the text of exported values and writes animated ones as XML children. Colours, points,
 * directions and transforms all go through appendFloats, which extends one string, so their
 * spacing follows a single rule. The save functions share saveAnimated, which picks the static or
 * the sampled form and lets overload resolution choose the exportText that formats each value.
 */
#include "renderer/exportText/ExportText.h"

#include "base/string/ToStr.h"
#include "base/xml/XmlWriterNode.h"

#include <charconv>
#include <cstdint>

namespace Tessra {

namespace {

// Appends the numbers separated by single spaces.
void appendFloats(String& text, std::initializer_list<float> const values) {
    for (float const value : values) {
        // The separator depends on the text so far, not on the loop position, so a later call with
        // the same string continues it: after "1 0 0 5" the next row's first number gets a leading
        // space.
        if (!text.isEmpty()) {
            text += L' ';
        }
        appendFloatText(text, value);
    }
}

String threeFloats(float const a, float const b, float const c) {
    String text;
    appendFloats(text, {a, b, c});
    return text;
}

// Writes `value` into `node` as saveTm describes, under the animated child `animatedName`.
template <typename T>
void saveAnimated(AnimatedType<T> const& value, XmlWriterNode& node, char const* const animatedName) {
    if (value.isStatic()) {
        node.setValue(exportText(value.staticValue()));
        return;
    }
    XmlWriterNode& animated = node.addChild(animatedName, String());
    animated.addAttribute("samples", value.sampleCount());
    for (int i = 0; i < value.sampleCount(); ++i) {
        animated.addChild("sample", exportText(value.sample(i)));
    }
}

} // namespace

String exportText(bool const value) {
    return String(value ? "1" : "0");
}

String exportText(int const value) {
    return toStr(value);
}

String exportText(float const value) {
    return floatText(value);
}

String exportText(Rgb const& value) {
    return threeFloats(value.r, value.g, value.b);
}

String exportText(Pos const& value) {
    return threeFloats(value.x, value.y, value.z);
}

String exportText(Dir const& value) {
    return threeFloats(value.x, value.y, value.z);
}

String exportText(AffineTm const& value) {
    String text;
    for (int row = 0; row < 3; ++row) {
        Float4 const& r = value[row];
        appendFloats(text, {r[0], r[1], r[2], r[3]});
    }
    return text;
}

String addressText(void const* const address) {
    // "0x", at most sixteen hexadecimal digits and the terminating zero.
    char buffer[2 + 16 + 1] = {'0', 'x'};
    // to_chars writes no terminator, so the range it gets stops one byte short of the buffer's
    // end. A 64-bit address needs at most 16 digits, which fill bytes 2 to 17 and leave byte 18
    // for the zero.
    auto const end =
        std::to_chars(buffer + 2, buffer + sizeof(buffer) - 1, reinterpret_cast<std::uintptr_t>(address), 16);
    *end.ptr = '\0';
    return String(buffer);
}

void saveTm(AnimatedType<AffineTm> const& value, XmlWriterNode& node) {
    saveAnimated(value, node, "animatedTm");
}

void saveXyz(AnimatedType<Pos> const& value, XmlWriterNode& node) {
    saveAnimated(value, node, "animatedXyz");
}

void saveXyz(AnimatedType<Dir> const& value, XmlWriterNode& node) {
    saveAnimated(value, node, "animatedXyz");
}

} // namespace Tessra
