/*
 * Checks the reading of uvMap elements into mappers and the writing of mappers back to XML.
 * parse() wraps the children in an element and runs the reader with a validator whose file path
 * has to appear in the errors for unknown words. The writing tests first ask whether a mapper is
 * writable and whether it is the default, then write it, read the result and write it again. This
 * works because a mapper keeps the values as they were given in a host record beside the radians
 * and the transform computed from them.
 */
#include "standalone/maps/UvMapperNode.h"

#include "base/io/FilePath.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "base/xml/XmlWriterNode.h"
#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra {
namespace {

using Testing::messageOf;

class UvMapperNodeTest : public testing::Test {
protected:
    // The attributes directly follow the tag name, so a text that is not empty has to begin with a
    // space. The document is destroyed on return, so the mapper may not depend on it.
    AutoPtr<UvMapper> parse(String const& children, String const& attributes = String()) {
        XmlReaderNode const document("<uvMap" + attributes + ">" + children + "</uvMap>");
        return parseUvMapper(validator, *document.getFirstChild());
    }

    std::string failure(String const& children, String const& attributes = String()) {
        return messageOf([&] { parse(children, attributes); });
    }

    // Compares the three rows of four entries with a tolerance of a few float steps. A negative
    // zero counts as equal to zero here.
    static void expectSameTm(AffineTm const& actual, AffineTm const& expected) {
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 4; ++column) {
                EXPECT_FLOAT_EQ(actual[row][column], expected[row][column]) << row << ", " << column;
            }
        }
    }

    XmlValidator validator{"XML mtl lib", FilePath("lib/maps.mtl")};
};

TEST_F(UvMapperNodeTest, OnlyTheModeGivesTheDefaults) {
    AutoPtr<UvMapper> const mapper = parse("<mode>World</mode>");
    EXPECT_EQ(mapper->mode, UvMapper::MappingMode::World);
    EXPECT_EQ(mapper->wrapModeU, UvMapper::WrapMode::Repeat);
    EXPECT_EQ(mapper->wrapModeV, UvMapper::WrapMode::Repeat);
    EXPECT_EQ(mapper->enviroMode, UvMapper::EnviroMode::Spherical);
    EXPECT_EQ(mapper->enviroRotate, 0.f);
    EXPECT_EQ(mapper->blur, 1.f);
    EXPECT_EQ(mapper->mapChannel, 0);
    expectSameTm(mapper->tm, AffineTm::IDENTITY);
}

TEST_F(UvMapperNodeTest, EveryElementReachesTheMapper) {
    // The words are written in mixed case to show that matching ignores it: "forceenviro" and
    // "CLAMP" both find their modes.
    AutoPtr<UvMapper> const mapper =
        parse("<mode>forceenviro</mode><mapChannel>2</mapChannel><scale>2 3 4</scale><offset>0.1 0.2 0</offset>"
              "<rotateZ>90</rotateZ><enviroRotate>180</enviroRotate><enviroMode>screen</enviroMode>"
              "<wrapModeU>mirror</wrapModeU><wrapModeV>CLAMP</wrapModeV><blur>0.5</blur>"
              "<useRealWorldScale>TRUE</useRealWorldScale>");
    EXPECT_EQ(mapper->mode, UvMapper::MappingMode::ForceEnviro);
    EXPECT_EQ(mapper->mapChannel, 2);
    EXPECT_EQ(mapper->enviroMode, UvMapper::EnviroMode::Screen);
    EXPECT_EQ(mapper->wrapModeU, UvMapper::WrapMode::Mirror);
    EXPECT_EQ(mapper->wrapModeV, UvMapper::WrapMode::Clamp);
    EXPECT_EQ(mapper->blur, 0.5f);
    // Angles are given in degrees and stored in radians, so 180 becomes 3.1415927.
    EXPECT_EQ(mapper->enviroRotate, 3.1415927f);
    // The expected transform comes from the same function, fed with the values of the text. This
    // shows that each value arrives in its place; it does not check the matrix arithmetic itself.
    expectSameTm(mapper->tm, UvMapper::computeHostTransform(Dir(2.f, 3.f, 4.f), Dir(0.1f, 0.2f, 0.f),
                                                            90.f * 0.017453292f, UvMapper::WrapMode::Mirror,
                                                            UvMapper::WrapMode::Clamp, true));
}

TEST_F(UvMapperNodeTest, UseRealWorldScaleIsFalseUnlessATrueWord) {
    // The element is present but holds 0, which has to give the same transform as passing false.
    AutoPtr<UvMapper> const centred = parse("<mode>uvw</mode><scale>2 2 1</scale><useRealWorldScale>0</useRealWorldScale>");
    expectSameTm(centred->tm, UvMapper::computeHostTransform(Dir(2.f, 2.f, 1.f), Dir(0.f, 0.f, 0.f), 0.f,
                                                             UvMapper::WrapMode::Repeat, UvMapper::WrapMode::Repeat,
                                                             false));
}

TEST_F(UvMapperNodeTest, WordsOutsideTheirListsNameTheElementAndTheWords) {
    struct Case {
        char const* children;
        char const* message;
        char const* element;
    };
    // The second row shows that a leading space is not trimmed: " uvw" counts as an unknown word.
    Case const cases[] = {
        {"<mode>uv</mode>", "Unknown mapping mode. Allowed values are: 'uvw', 'world', 'local', 'forceEnviro', ",
         "<mode>"},
        {"<mode> uvw</mode>", "Unknown mapping mode. Allowed values are: ", "<mode>"},
        {"<mode>uvw</mode><wrapModeU>Wrap</wrapModeU>",
         "Unknown U wrap mode. Allowed values are: 'Clamp', 'Repeat', 'Mirror', ", "<wrapModeU>"},
        {"<mode>uvw</mode><wrapModeV>Wrap</wrapModeV>",
         "Unknown V wrap mode. Allowed values are: 'Clamp', 'Repeat', 'Mirror', ", "<wrapModeV>"},
        {"<mode>uvw</mode><enviroMode>Box</enviroMode>",
         "Unknown enviro mapping mode. Allowed values are: 'Spherical', 'Screen', ", "<enviroMode>"},
    };
    for (Case const& c : cases) {
        std::string const message = failure(c.children);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find(c.element), std::string::npos) << message;
        // The path is the one given to the validator, so an error leads back to the library file.
        EXPECT_NE(message.find("lib/maps.mtl"), std::string::npos) << message;
    }
}

TEST_F(UvMapperNodeTest, MalformedElementsFailInValidation) {
    EXPECT_NE(failure("<scale>1 1 1</scale>").find("Missing mandatory child element(s) 'mode'"), std::string::npos);
    // Each child may occur once; a second scale is an error and does not replace the first.
    EXPECT_NE(failure("<mode>uvw</mode><scale>1 1 1</scale><scale>2 2 2</scale>").find("Too many child elements"),
              std::string::npos);
    EXPECT_NE(failure("<mode>uvw</mode>", " channel=\"1\"").find("cannot have attributes"), std::string::npos);
    EXPECT_NE(failure("<mode>uvw</mode><tiling>2</tiling>").find("Unknown child element: 'tiling'"),
              std::string::npos);
}

TEST_F(UvMapperNodeTest, WritesTheChildrenThatDifferFromTheDefaultsInTableOrder) {
    struct Case {
        char const* children;
        // The written element; empty for a mapper that counts as the default.
        char const* written;
    };
    // The last row gives its children in the reverse of the order in which they must be written,
    // so the output order cannot come from the input. The second row spells out default values and
    // still counts as the default.
    Case const cases[] = {
        // The transform of a mode alone holds a negative zero where the identity holds a zero.
        {"<mode>uvw</mode>", ""},
        {"<mode>uvw</mode><scale>1 1 1</scale><offset>0 0 "
         "0</offset><blur>1</blur><useRealWorldScale>0</useRealWorldScale>",
         ""},
        {"<mode>world</mode>", "<uvMap><mode>world</mode></uvMap>"},
        {"<useRealWorldScale>1</useRealWorldScale><blur>0.5</blur><wrapModeV>Clamp</wrapModeV><wrapModeU>Mirror</"
         "wrapModeU>"
         "<enviroMode>Screen</enviroMode><enviroRotate>180</enviroRotate><rotateZ>-30</rotateZ><offset>0.5 0 "
         "-0</offset>"
         "<scale>2 3 4</scale><mapChannel>2</mapChannel><mode>forceEnviro</mode>",
         "<uvMap><mode>forceEnviro</mode><mapChannel>2</mapChannel><scale>2 3 4</scale><offset>0.5 0 -0</offset>"
         "<rotateZ>-30</rotateZ><enviroRotate>180</enviroRotate><enviroMode>Screen</enviroMode>"
         "<wrapModeU>Mirror</wrapModeU><wrapModeV>Clamp</wrapModeV><blur>0.5</blur>"
         "<useRealWorldScale>1</useRealWorldScale></uvMap>"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.children);
        AutoPtr<UvMapper> const mapper = parse(c.children);
        EXPECT_TRUE(isWritable(*mapper));
        EXPECT_EQ(isDefaultMapper(*mapper), std::string(c.written).empty());
        // A default mapper has no element to compare, so the writing part is skipped.
        if (isDefaultMapper(*mapper)) {
            continue;
        }
        XmlWriterNode element("uvMap", String());
        writeUvMapper(*mapper, element);
        EXPECT_EQ(std::string(element.toString(false).asciiStr()), c.written);

        // The round trip has to be stable: the text read back gives the same rotation and offset,
        // and writing it again gives the same text, including the -0 in the last row.
        XmlReaderNode const document(element.toString(false));
        AutoPtr<UvMapper> const readBack = parseUvMapper(validator, *document.getFirstChild());
        EXPECT_EQ(readBack->enviroRotate, mapper->enviroRotate);
        EXPECT_EQ(readBack->host.offset, mapper->host.offset);
        XmlWriterNode again("uvMap", String());
        writeUvMapper(*readBack, again);
        EXPECT_EQ(std::string(again.toString(false).asciiStr()), c.written);
    }
    EXPECT_EQ(parse("<mode>uvw</mode><enviroRotate>180</enviroRotate>")->enviroRotate, 3.1415927f);
}

// A mapper can be written only if its computed values agree with its host record, since the record
// is what the XML holds. The steps break that agreement, restore it and break it again through the
// transform.
TEST_F(UvMapperNodeTest, AMapperFilledByHandIsWritableOnlyWhenItsTransformFollowsFromItsRecord) {
    UvMapper mapper;
    EXPECT_TRUE(isDefaultMapper(mapper));
    EXPECT_TRUE(isWritable(mapper));
    // Only the radians change here, while the record still holds the old angle.
    mapper.enviroRotate = 1.f;
    EXPECT_FALSE(isWritable(mapper));
    // The record is in degrees, about 57.3 for one radian. The radians are then computed back from
    // it, because the product need not be exactly 1 after rounding.
    mapper.host.enviroRotate = 1.f / 0.017453292f;
    mapper.enviroRotate = mapper.host.enviroRotate * 0.017453292f;
    EXPECT_TRUE(isWritable(mapper));
    // This matrix swaps the first two axes while the record stays as it was, so the record no
    // longer yields the transform.
    mapper.tm = AffineTm(Float4(0.f, 1.f, 0.f, 0.f), Float4(1.f, 0.f, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
    EXPECT_FALSE(isWritable(mapper));
}

} // namespace
} // namespace Tessra
