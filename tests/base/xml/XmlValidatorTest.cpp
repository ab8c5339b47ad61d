/*
 * Checks which elements, attributes and values XmlValidator accepts and the exact text of its
 * complaints. Each test parses a small document, runs one rule on a node of it and catches the
 * Exception with failureOf, where an empty string means that the rule passed. ruleOf then cuts the
 * message down to the broken rule, so the tables need not repeat the file name and the path, which
 * have tests of their own. As the texts are compared in full, a change of wording in the validator
 * has to be repeated here.
 */
#include "base/xml/XmlValidator.h"

#include "base/common/Exception.h"
#include "base/xml/XmlReaderNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Tessra {
namespace {

using F = XmlValidatorFlags;

// The maximum for child rules that set no upper limit: the largest 32-bit int, a count that no
// document here comes near.
int const ANY = 2147483647;

// The message of the Exception that `check` throws, or "" when it passes.
std::string failureOf(std::function<void()> const& check) {
    try {
        check();
    } catch (Exception const& error) {
        // Copied into the returned string before the exception object is gone. Exceptions of
        // another type are not caught here and fail the test.
        return error.what();
    }
    return "";
}

// The part of a validation message between "file: " and the file name line.
std::string ruleOf(std::string const& message) {
    std::size_t const start = message.find(" file: ");
    std::size_t const end = message.find("\nFile name: ");
    // A message without both markers comes back whole. That covers the empty string of a passed
    // check, which the tables expect as "".
    if (start == std::string::npos || end == std::string::npos) {
        return message;
    }
    // The 7 is the length of " file: ". From "ERROR in XML Scene file: Bad item" and its file name
    // line, this leaves "Bad item".
    return message.substr(start + 7, end - start - 7);
}

// googletest builds a new fixture for each test, and the validator is const, so no test can
// influence another through it.
class XmlValidatorTest : public ::testing::Test {
protected:
    XmlValidator const validator{"XML Scene", FilePath(String("/scenes/test.xml"))};
};

TEST_F(XmlValidatorTest, FailureNamesTheValidatorTheFileAndThePathDownToTheElement) {
    XmlReaderNode const top(String("<scene version='2'><list><item id='3'>1</item><other/><ITEM id=\"7\">x</ITEM></list></scene>"));
    XmlReaderNode const& scene = *top.getFirstChild();
    XmlReaderNode const& list = *scene.getChild("list");
    // Two steps from item over other to ITEM, the third child but the second one named item when
    // case is ignored.
    XmlReaderNode const* const second = list.getFirstChild()->getNextSibling()->getNextSibling();

    // The [2] at the end of the path counts elements of the same name, not all children, so
    // <other/> is skipped. Attributes are printed with double quotes even where the text has
    // single ones, and each level is indented by 3 more blanks.
    EXPECT_EQ(failureOf([&] { validator.validateNode(*second, F::LEAF | F::UINT); }),
              "ERROR in XML Scene file: Element value mismatch. Expected an unsigned integer, got: 'x'\n"
              "File name: /scenes/test.xml\n"
              "XML tree path:\n"
              "<scene version=\"2\">\n"
              "   <list>\n"
              "      <ITEM id=\"7\">[2]");

    // A rule on the children belongs to the parent, whose path is then a single line.
    EXPECT_EQ(failureOf([&] { validator.validateChildren(scene, {{"camera", 0, 1, F::COMPOUND}}); }),
              "ERROR in XML Scene file: Unknown child element: 'list', allowed children: 'camera'\n"
              "File name: /scenes/test.xml\n"
              "XML tree path:\n"
              "<scene version=\"2\">");

    // The first of several items carries no number, so a path without one can still mean an
    // element that has namesakes after it.
    EXPECT_EQ(failureOf([&] { validator.fail(*list.getFirstChild(), "Bad item"); }),
              "ERROR in XML Scene file: Bad item\n"
              "File name: /scenes/test.xml\n"
              "XML tree path:\n"
              "<scene version=\"2\">\n"
              "   <list>\n"
              "      <item id=\"3\">");
}

TEST_F(XmlValidatorTest, PathLinesOfAttributeValuesWithLineBreaksAreIndentedWithTheirElement) {
    XmlReaderNode const top(String("<a><b note='x\ny'><c/></b></a>"));
    XmlReaderNode const& c = *top.getFirstChild()->getFirstChild()->getFirstChild();
    std::string const message = failureOf([&] { validator.fail(c, "m"); });
    // The y after the line break gets the 3 blanks of its element b, so the path keeps its shape.
    // The comparison starts at the path heading and leaves out the lines tested above.
    EXPECT_EQ(message.substr(message.find("XML tree path:")), "XML tree path:\n<a>\n   <b note=\"x\n   y\">\n      <c>");
}

TEST_F(XmlValidatorTest, ChildRules) {
    struct Case {
        char const* xml;
        // Takes the validator as an argument, so the lambdas in the table need no capture and can
        // call it with their own rules.
        std::function<void(XmlValidator const&, XmlReaderNode const&)> check;
        std::string rule; // "" when the check passes
    };
    // Rule names match regardless of case. Where two entries name the same element, as Color and
    // color do, the first decides: 2 children pass its maximum of 2, although the second allows 1.
    // If one element is missing and another is there too often, as in the case with b and a, the
    // surplus is reported. The allowed names are listed in alphabetical order without regard to
    // case, so 'A' and 'ab' come before 'b'.
    Case const cases[] = {
        {"<m><Color/></m>",
         [](auto& v, auto& e) { v.validateChildren(e, {{"color", 1, 1, F::LEAF}}); }, ""},
        {"<m><Color/><color/></m>",
         [](auto& v, auto& e) { v.validateChildren(e, {{"color", 0, 1, F::LEAF}}); },
         "Too many child elements of type 'color': required at most 1 element, but 2 are present"},
        {"<m><color/><color/></m>",
         [](auto& v, auto& e) { v.validateChildren(e, {{"Color", 0, 2, F::LEAF}, {"color", 0, 1, F::LEAF}}); }, ""},
        {"<m><a/><a/></m>",
         [](auto& v, auto& e) { v.validateChildren(e, {{"b", 1, ANY, F::LEAF}, {"a", 0, 1, F::LEAF}}); },
         "Too many child elements of type 'a': required at most 1 element, but 2 are present"},
        {"<m><a/><a/><a/></m>",
         [](auto& v, auto& e) { v.validateChildren(e, {{"a", 0, 2, F::LEAF}}); },
         "Too many child elements of type 'a': required at most 2 elements, but 3 are present"},
        {"<m/>", [](auto& v, auto& e) { v.validateChildren(e, {{"camera", 1, 1, F::COMPOUND}}); },
         "Missing mandatory child element(s) 'camera': required at least 1 element, but only 0 are present"},
        {"<m><camera/></m>", [](auto& v, auto& e) { v.validateChildren(e, {{"camera", 2, ANY, F::COMPOUND}}); },
         "Missing mandatory child element(s) 'camera': required at least 2 elements, but only 1 are present"},
        {"<m><x/></m>", [](auto& v, auto& e) { v.validateChildren(e, {}); },
         "Unknown child element: 'x', allowed children: "},
        {"<m><b/><Bogus/></m>",
         [](auto& v, auto& e) { v.validateChildren(e, {{"camera", 0, 1, F::LEAF}, {"b", 0, 1, F::LEAF}, {"A", 0, 1, F::LEAF}, {"ab", 0, 1, F::LEAF}}); },
         "Unknown child element: 'Bogus', allowed children: 'A', 'ab', 'b', 'camera'"},
        // Each listed child is checked with its entry's flags, before any count is checked.
        {"<m><n>1.5</n><n>x</n></m>",
         [](auto& v, auto& e) { v.validateChildren(e, {{"n", 5, 5, F::LEAF | F::FLOAT}}); },
         "Element value mismatch. Expected a number, got: 'x'"},
        {"<m><group><x/><y/></group></m>",
         [](auto& v, auto& e) { v.validateChildren(e, {{"group", 0, 1, F::LEAF}}); },
         "Element expected to be leaf, instead it has 2 children"},
    };
    for (Case const& c : cases) {
        XmlReaderNode const top{String(c.xml)};
        XmlReaderNode const& element = *top.getFirstChild();
        std::string const message = failureOf([&] { c.check(validator, element); });
        // Parsing happens outside failureOf, so a malformed text in the table would end the test
        // instead of passing for a broken rule.
        EXPECT_EQ(ruleOf(message), c.rule) << c.xml;
    }
}

TEST_F(XmlValidatorTest, NodeRules) {
    struct Case {
        char const* xml;
        Flags<XmlValidatorFlags> flags;
        std::string rule;
    };
    // Flags add up and each has to hold: -3 passes as FLOAT but fails as UINT. With several
    // broken, LEAF is reported before NO_ATTRIBUTES. The message quotes the value as it stands in
    // the file, with its blanks.
    Case const cases[] = {
        {"<n>text only</n>", F::LEAF, ""},
        {"<n><a/><b/></n>", F::LEAF, "Element expected to be leaf, instead it has 2 children"},
        {"<n/>", F::NO_ATTRIBUTES, ""},
        {"<n a='1' b='2'/>", F::COMPOUND | F::NO_ATTRIBUTES, "Element cannot have attributes, instead it has 2"},
        {"<n a='1'><c/></n>", F::LEAF | F::NO_ATTRIBUTES, "Element expected to be leaf, instead it has 1 children"},
        {"<n> yes </n>", F::BOOL, "Element value mismatch. Expected a boolean (1, 0, true or false), got: ' yes '"},
        {"<n>1 2</n>", F::COLOR, "Element value mismatch. Expected a color of three numbers separated by spaces, got: '1 2'"},
        {"<n>1 2</n>", F::VECTOR, "Element value mismatch. Expected a vector of three numbers separated by spaces, got: '1 2'"},
        {"<n>-3</n>", F::FLOAT | F::UINT, "Element value mismatch. Expected an unsigned integer, got: '-3'"},
        {"<n>anything &amp; more</n>", F::COMPOUND | F::STRING, ""},
    };
    for (Case const& c : cases) {
        XmlReaderNode const top{String(c.xml)};
        std::string const message = failureOf([&] { validator.validateNode(*top.getFirstChild(), c.flags); });
        EXPECT_EQ(ruleOf(message), c.rule) << c.xml;
    }
}

TEST_F(XmlValidatorTest, ValueKinds) {
    struct Case {
        Flags<XmlValidatorFlags> flags;
        std::wstring value;
        bool passes;
    };
    // Outer blanks are ignored for BOOL and after a FLOAT, and BOOL ignores case too. UINT takes
    // no sign at all. FLOAT needs a digit before the point but none after it, so "7." passes and
    // ".5" does not. The three parts of COLOR may be any numbers, negative ones included, but must
    // be separated by blanks, not tabs or commas. An empty value fails for each kind that expects
    // a number or a boolean.
    Case const cases[] = {
        {F::BOOL, L" TRUE ", true}, {F::BOOL, L"\tfalse\n", true}, {F::BOOL, L"0", true},
        {F::BOOL, L"yes", false}, {F::BOOL, L"2", false},
        {F::UINT, L"42", true}, {F::UINT, L"-3", false}, {F::UINT, L"+3", false}, {F::UINT, L"4.0", false},
        {F::FLOAT, L"1.5e-3", true}, {F::FLOAT, L"+2", true}, {F::FLOAT, L"7.", true}, {F::FLOAT, L"-1E+5", true},
        {F::FLOAT, L".5", false}, {F::FLOAT, L"nan", false}, {F::FLOAT, L"1.5 ", true}, {F::FLOAT, L"1 5", false},
        {F::COLOR, L"0.5 0.5 0.5", true}, {F::COLOR, L"1  2  3", true}, {F::COLOR, L"-1 2e3 +3.", true},
        {F::COLOR, L"1,2,3", false}, {F::COLOR, L"1 2", false}, {F::COLOR, L"1\t2\t3", false},
        {F::COLOR, L"1 2 3 4", false},
        {F::VECTOR, L"0 0 1", true}, {F::VECTOR, L"0 0 x", false},
        {F::UINT, L"", false}, {F::FLOAT, L"", false}, {F::BOOL, L"", false},
        {F::COLOR, L"", false}, {F::VECTOR, L"", false},
        {F::LEAF, L"", true}, {F::STRING, L"nan", true},
        // Values from files may be arbitrarily long.
        {F::UINT, std::wstring(200000, L'7'), true},
        {F::COLOR, std::wstring(200000, L'7') + L" 1 x", false},
    };
    for (Case const& c : cases) {
        // Puts the same value into an attribute and into the element, since both routes must give
        // the same verdict. A value in the table must therefore contain no markup and no single
        // quote.
        XmlReaderNode const top{String((L"<e a='" + c.value + L"'>" + c.value + L"</e>").c_str())};
        XmlReaderNode const& element = *top.getFirstChild();
        std::string const asElement = failureOf([&] { validator.validateNode(element, c.flags); });
        std::string const asAttribute = failureOf([&] { validator.validateAttributes(element, {{"a", c.flags}}); });
        // Shortened to 20 characters for the failure message, as two of the values have at least
        // 200000. Copying each wchar_t into a char is enough, because the table holds ASCII only.
        std::string const value(c.value.begin(), c.value.begin() + std::min<std::size_t>(c.value.size(), 20));
        // An empty failure text means that the check passed, hence the comparison with passes.
        EXPECT_EQ(asElement.empty(), c.passes) << "'" << value << "' " << c.flags.value() << ": " << asElement;
        EXPECT_EQ(asAttribute.empty(), c.passes) << "'" << value << "' " << c.flags.value() << ": " << asAttribute;
    }
}

TEST_F(XmlValidatorTest, AttributeRules) {
    struct Case {
        char const* xml;
        std::string rule;
    };
    // Allowed: a mandatory name, an optional unsigned id.
    Case const cases[] = {
        {"<e NAME='n' Id='1'/>", ""},
        {"<e name='n'/>", ""},
        {"<e id='2'/>", "Missing mandatory attribute: 'name'"},
        {"<e name='n' id='x'/>", "Atribute 'id' value mismatch. Expected an unsigned integer, got: 'x'"},
        {"<e name='n' z='1'/>", "Unknown atrribute: 'z', allowed attributes: 'id', 'name'"},
        {"<e name='a' Name='b'/>", "There is more than 1 attribute of type 'name': 2 are present"},
        // Names and values of every attribute are checked before the counts.
        {"<e id='1' id='2' other='3'/>", "Unknown atrribute: 'other', allowed attributes: 'id', 'name'"},
        // The counts are checked in name order.
        {"<e id='1' id='2'/>", "There is more than 1 attribute of type 'id': 2 are present"},
        {"<e/>", "Missing mandatory attribute: 'name'"},
    };
    for (Case const& c : cases) {
        XmlReaderNode const top{String(c.xml)};
        std::string const message = failureOf([&] {
            // Without MANDATORY an attribute may be absent, but if id is there its value still has
            // to be an unsigned integer.
            validator.validateAttributes(*top.getFirstChild(), {{"name", F::MANDATORY | F::STRING}, {"id", F::UINT}});
        });
        EXPECT_EQ(ruleOf(message), c.rule) << c.xml;
    }
    // With no rules at all, any attribute is unknown, and the list of allowed names after the
    // colon stays empty.
    XmlReaderNode const top(String("<e any='1'/>"));
    EXPECT_EQ(ruleOf(failureOf([&] { validator.validateAttributes(*top.getFirstChild(), {}); })),
              "Unknown atrribute: 'any', allowed attributes: ");
}

} // namespace
} // namespace Tessra
