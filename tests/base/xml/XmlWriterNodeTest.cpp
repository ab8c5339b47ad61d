/*
 * Checks how an element tree is built, printed and read back. Most cases build a tree through
 * addChild, addAttribute and setValue, print it with toString and compare the whole text, so a
 * change to one space or quote shows up. Two cases also involve the reader: one copies a parsed
 * element into a writer tree, the other parses printed text and compares names, values and
 * attributes.
 */
#include "base/xml/XmlWriterNode.h"

#include "base/xml/XmlReaderNode.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra {
namespace {

std::wstring wide(String const& text) {
    return std::wstring(text.wideStr(), std::size_t(text.length()));
}

XmlWriterNode makeReport() {
    XmlWriterNode report("report", "");
    report.addChild("info", "a<b");
    // addChild returns the new child, so the chained call puts "time" under "times" and not under
    // the report.
    report.addChild("times", "").addChild("time", "5");
    return report;
}

TEST(XmlWriterNodeTest, PrintsIndentedAndCompactForms) {
    XmlWriterNode const report = makeReport();
    // Each level indents by one tab, an element with only text stays on one line, and the indented
    // form ends in two line breaks; the compact form adds none of these.
    EXPECT_EQ(wide(report.toString(true)),
              L"<report>\n\t<info>a&lt;b</info>\n\t<times>\n\t\t<time>5</time>\n\t</times>\n</report>\n\n");
    EXPECT_EQ(wide(report.toString(false)), L"<report><info>a&lt;b</info><times><time>5</time></times></report>");
    // Printing leaves the tree as it was.
    EXPECT_EQ(wide(report.toString(false)), L"<report><info>a&lt;b</info><times><time>5</time></times></report>");
}

TEST(XmlWriterNodeTest, ElementForms) {
    XmlWriterNode empty("c", "");
    empty.setValue("");
    EXPECT_EQ(wide(empty.toString(false)), L"<c/>");

    XmlWriterNode escaped("v", "&<>'\"");
    EXPECT_EQ(wide(escaped.toString(false)), L"<v>&amp;&lt;&gt;&apos;&quot;</v>");

    XmlWriterNode mixed("r", "text");
    mixed.addChild("c", "");
    EXPECT_EQ(wide(mixed.toString(true)), L"<r>\n\ttext\n\t<c/>\n</r>\n\n");
    EXPECT_EQ(wide(mixed.toString(false)), L"<r>text<c/></r>");

    // Read back, the value of such an element holds the line break and tabs around its text.
    XmlReaderNode const read(mixed.toString(true));
    // The value stops at the first child: the last tab is the indent of <c/>, and the line break
    // after <c/> is not part of it.
    EXPECT_EQ(wide(read.getFirstChild()->getValue()), L"\n\ttext\n\t");
}

TEST(XmlWriterNodeTest, AttributesKeepTheirOrderAndChooseTheirQuotes) {
    struct Case {
        char const* value;
        wchar_t const* printed;
    };
    // Double quotes are the default and single quotes serve a value that contains a double one.
    // With both kinds inside, single quotes enclose it and only the apostrophe is escaped, unlike
    // element text, where both are.
    Case const cases[] = {
        {"plain", L"<e a=\"plain\"/>"},
        {"say \"hi\"", L"<e a='say \"hi\"'/>"},
        {"it's", L"<e a=\"it's\"/>"},
        {"both ' and \"", L"<e a='both &apos; and \"'/>"},
        {"<&>", L"<e a=\"&lt;&amp;&gt;\"/>"},
        {"", L"<e a=\"\"/>"},
    };
    for (Case const& c : cases) {
        XmlWriterNode element("e", "");
        element.addAttribute("a", c.value);
        EXPECT_EQ(wide(element.toString(false)), std::wstring(c.printed)) << c.value;
    }

    XmlWriterNode repeated("e", "");
    // A repeated name is appended, neither replacing the earlier attribute nor being refused.
    repeated.addAttribute("x", "1").addAttribute("y", "2").addAttribute("x", "3");
    EXPECT_EQ(repeated.getNumAttributes(), 3);
    EXPECT_EQ(wide(repeated.toString(false)), L"<e x=\"1\" y=\"2\" x=\"3\"/>");
}

TEST(XmlWriterNodeTest, TypedValuesGoThroughTheirTextForm) {
    XmlWriterNode element("e", "");
    element.addAttribute("on", true).addAttribute("off", false).addAttribute("count", 42);
    element.addChild("scale", 0.5);
    // A literal converts to bool more readily than to a class such as String, so this label would
    // print as 1 if a bool overload took it.
    element.addChild("label", "text");
    EXPECT_EQ(wide(element.toString(false)),
              L"<e on=\"1\" off=\"0\" count=\"42\"><scale>0.5</scale><label>text</label></e>");
}

TEST(XmlWriterNodeTest, ChildReferencesSurviveLaterAdditions) {
    XmlWriterNode root("root", "");
    XmlWriterNode& first = root.addChild("first", "");
    // Enough additions to make a growing array move its elements, which would leave the reference
    // to the first child dangling.
    for (int i = 0; i < 100; ++i) {
        root.addChild("more", i);
    }
    first.addChild("inner", "x").addAttribute("k", "v");
    first.setValue("late");
    EXPECT_EQ(root.getNumChildren(), 101);
    EXPECT_EQ(first.getNumChildren(), 1);
    EXPECT_EQ(first.getName(), String("first"));
    EXPECT_EQ(first.getValue(), String("late"));
    // The value prints ahead of the children even though it was set after the child was added.
    EXPECT_EQ(wide(first.toString(false)), L"<first>late<inner k=\"v\">x</inner></first>");
}

TEST(XmlWriterNodeTest, CopiesOfReadElementsKeepAttributesTextsAndDescendants) {
    XmlReaderNode const host(String(
        "<host version='2' Tag=\"a&amp;b\" version='3'>lead<!-- dropped --><item id='1'>one</item>"
        "<![CDATA[dropped]]><item id='2'><sub/></item>trail</host>"));
    XmlWriterNode report("report", "");
    report.addTree(*host.getFirstChild());
    // Only the text before the first child element is kept, so "trail" is lost along with the
    // comment and the CDATA. The entity is decoded on reading and escaped once on printing, not
    // doubled to &amp;amp;.
    EXPECT_EQ(wide(report.toString(false)),
              L"<report><host version=\"2\" Tag=\"a&amp;b\" version=\"3\">lead<item id=\"1\">one</item>"
              L"<item id=\"2\"><sub/></item></host></report>");
}

TEST(XmlWriterNodeTest, PrintedTextReadsBackToTheSameTree) {
    String const awkward(L"\u00e9 & < > ' \" \u20ac");
    XmlWriterNode root("root", "");
    root.addChild("a", awkward).addAttribute("v", awkward).addAttribute("w", "it's");
    root.addChild("b", "");

    for (bool const indent : {true, false}) {
        XmlReaderNode const read(root.toString(indent));
        XmlReaderNode const& a = *read.getFirstChild()->getChild("a");
        EXPECT_EQ(a.getValue(), awkward);
        String value;
        ASSERT_TRUE(a.tryGetAttribute("v", value));
        EXPECT_EQ(value, awkward);
        // The variable still holds the previous attribute's text, so a failed lookup must stop the
        // test here.
        ASSERT_TRUE(a.tryGetAttribute("w", value));
        EXPECT_EQ(value, String("it's"));
        EXPECT_NE(read.getFirstChild()->getChild("b"), nullptr);
    }
}

} // namespace
} // namespace Tessra
