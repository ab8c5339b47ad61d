/*
 * Pins the exact text that scene values take when exported, from single numbers up to the XML
 * elements that hold them. The first test checks the conversions to text directly through a table
 * of values and expected strings. The later ones build small XML nodes, fill them through the
 * node's own methods or through saveTm and saveXyz, and compare the serialized string. The same
 * number must read the same on either route, so a change to float formatting shows up in several
 * tests at once.
 */
#include "renderer/exportText/ExportText.h"

#include "base/xml/XmlWriterNode.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <vector>

namespace Tessra {
namespace {

TEST(ExportTextTest, ValuesHaveTheirTextForms) {
    struct Case {
        String text;
        char const* expected;
    };
    // Floats keep a short form where it reads back exactly, so 0.1f gives 0.1 and not 0.100000001.
    // Otherwise nine digits are expected, not the shortest exact form: 57.29578 would read back as
    // the same float, yet the text is 57.2957802. The all-ones address has sixteen f digits, which
    // holds only where pointers are 64 bits wide. An enum value without a name gives [ERROR].
    std::vector<Case> const cases = {
        {exportText(1.f), "1"},
        {exportText(0.5f), "0.5"},
        {exportText(2500000.f), "2.5e+06"},
        {exportText(0.00001f), "1e-05"},
        {exportText(90.f), "90"},
        {exportText(-2.f), "-2"},
        // Six digits would read back as 0.333333015.
        {exportText(1.f / 3.f), "0.333333343"},
        // 180 / pi as a float is 57.295780181884766.
        {exportText(float(180.0 / std::numbers::pi)), "57.2957802"},
        {exportText(7), "7"},
        {exportText(-12), "-12"},
        {exportText(true), "1"},
        {exportText(false), "0"},
        {exportText(Rgb(0.5f, 0.25f, 1.f)), "0.5 0.25 1"},
        {exportText(Pos(0.1f, -2.f, 3000000.f)), "0.1 -2 3e+06"},
        {exportText(Dir(0.f, 0.f, 1.f)), "0 0 1"},
        {exportText(AffineTm::IDENTITY), "1 0 0 0 0 1 0 0 0 0 1 0"},
        {exportText(AffineTm(Float4(1.f, 2.f, 3.f, 4.f), Float4(5.f, 6.f, 7.f, 8.f), Float4(9.f, 10.f, 11.f, 12.f))),
         "1 2 3 4 5 6 7 8 9 10 11 12"},
        {addressText(nullptr), "0x0"},
        {addressText(reinterpret_cast<void const*>(0x7f3a0010)), "0x7f3a0010"},
        {addressText(reinterpret_cast<void const*>(~std::uintptr_t(0))), "0xffffffffffffffff"},
        {Detail::enumToString(VolumeFractalData::Type::MANDELBULB), "Mandelbulb"},
        {Detail::enumToString(VolumeFractalData::Type::MANDELBOX), "Mandelbox"},
        {Detail::enumToString(VolumeFractalData::Type::TEXMAP), "Texmap"},
        {Detail::enumToString(static_cast<VolumeFractalData::Type>(7)), "[ERROR]"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong form.
    for (Case const& c : cases) {
        EXPECT_EQ(c.text, String(c.expected));
    }
}

TEST(ExportTextTest, XmlChildrenTakeTheFloatText) {
    XmlWriterNode node("n", String());
    node.addChild("third", 1.f / 3.f);
    // Added after the child, yet it must still land in the opening tag.
    node.addAttribute("half", 0.5f);
    EXPECT_EQ(node.toString(false), String("<n half=\"0.5\"><third>0.333333343</third></n>"));
}

// A value that isn't animated is written straight into the element, with no wrapper or sample
// count.
TEST(ExportTextTest, StaticValuesAreTheElementsText) {
    XmlWriterNode transform("transform", String());
    saveTm(AnimatedType<AffineTm>(AffineTm::IDENTITY), transform);
    EXPECT_EQ(transform.toString(false), String("<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>"));

    XmlWriterNode point("origin", String());
    saveXyz(AnimatedType<Pos>(Pos(0.1f, -2.f, 3000000.f)), point);
    EXPECT_EQ(point.toString(false), String("<origin>0.1 -2 3e+06</origin>"));
}

TEST(ExportTextTest, AnimatedValuesWriteOneSampleElementPerSample) {
    AnimatedType<AffineTm> tm;
    tm.samples().resize(3, false);
    for (int i = 0; i < 3; ++i) {
        tm.sample(i) = AffineTm::IDENTITY;
        // Replaces the first row, whose last entry is the fourth number of the text: sample 2
        // starts with 1 0 0 2.
        tm.sample(i)[0] = Float4(1.f, 0.f, 0.f, float(i));
    }
    XmlWriterNode transform("transform", String());
    saveTm(tm, transform);
    EXPECT_EQ(transform.toString(false), String("<transform><animatedTm samples=\"3\">"
                                                "<sample>1 0 0 0 0 1 0 0 0 0 1 0</sample>"
                                                "<sample>1 0 0 1 0 1 0 0 0 0 1 0</sample>"
                                                "<sample>1 0 0 2 0 1 0 0 0 0 1 0</sample>"
                                                "</animatedTm></transform>"));

    // Vectors get a wrapper of their own, animatedXyz instead of animatedTm, with the same samples
    // count and order.
    AnimatedType<Dir> roll;
    roll.samples().resize(2, false);
    roll.sample(0) = Dir(0.f, 0.f, 1.f);
    roll.sample(1) = Dir(0.f, 1.f, 0.f);
    XmlWriterNode direction("roll", String());
    saveXyz(roll, direction);
    EXPECT_EQ(direction.toString(false), String("<roll><animatedXyz samples=\"2\"><sample>0 0 1</sample>"
                                                "<sample>0 1 0</sample></animatedXyz></roll>"));
}

} // namespace
} // namespace Tessra
