/*
 * Parses short texts with XmlReaderNode and checks the resulting tree: which parts of the text
 * become nodes, how names and values are looked up, and which texts are refused. The constructor
 * does the parsing and throws an Exception on bad input, so a node that exists can be walked at
 * once. The node built from a text stands for the document, and the elements hang below it, which
 * is why most tests first step down with getFirstChild. The last tests cover what moving does to
 * parent links and how a node without a document behaves.
 */
#include "base/xml/XmlReaderNode.h"

#include "base/common/AutoPtr.h"
#include "base/common/Exception.h"
#include "base/common/Function.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

// Copies by length instead of up to a terminator, so a zero inside the text would show up in a
// comparison.
std::wstring wide(String const& text) {
    return std::wstring(text.wideStr(), std::size_t(text.length()));
}

// The names of the children that a walk over getAllChildren(name) visits.
std::vector<std::wstring> namesOf(XmlReaderNode::NodeIteratorHolder const& range) {
    std::vector<std::wstring> names;
    for (XmlReaderNode const& child : range) {
        names.push_back(wide(child.getName()));
    }
    return names;
}

// Builds depth elements inside one another with `inside` in the innermost: nested(2, L"x") gives
// <a><a>x</a></a>. Depth 0 gives the empty text, whatever `inside` holds or not, only when
// `inside` is empty too.
std::wstring nested(int depth, std::wstring const& inside = L"") {
    std::wstring text;
    for (int i = 0; i < depth; ++i) {
        text += L"<a>";
    }
    text += inside;
    for (int i = 0; i < depth; ++i) {
        text += L"</a>";
    }
    return text;
}

TEST(XmlReaderNodeTest, OnlyElementsBecomeChildrenAndTheFirstTextIsTheValue) {
    XmlReaderNode const top(String("<a><b/><!-- c --><b>x</b>tail<![CDATA[y]]></a>"));
    ASSERT_TRUE(top.isValid());
    ASSERT_EQ(top.getNumChildren(), 1);
    XmlReaderNode const& a = *top.getFirstChild();
    // The value is the first text directly inside the element. The x belongs to the second b, and
    // neither the comment nor the CDATA section counts as text.
    EXPECT_EQ(a.getValue(), String("tail"));
    ASSERT_EQ(a.getNumChildren(), 2);

    XmlReaderNode const* const first = a.getFirstChild();
    XmlReaderNode const* const second = first->getNextSibling();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getName(), String("b"));
    EXPECT_EQ(second->getName(), String("b"));
    EXPECT_EQ(first->getValue(), String(""));
    EXPECT_EQ(second->getValue(), String("x"));
    EXPECT_EQ(second->getNextSibling(), nullptr);
    EXPECT_EQ(first->getParent(), &a);
}

TEST(XmlReaderNodeTest, ValueOfTheTopLevelElement) {
    struct Case {
        wchar_t const* xml;
        wchar_t const* value;
    };
    // Blanks and line breaks are kept as they stand, and text after the first piece is ignored. An
    // element whose only content is a CDATA section has an empty value.
    Case const cases[] = {
        {L"<a v='1'>&#65;&lt;&amp;&gt;&quot;&apos;</a>", L"A<&>\"'"},
        {L"<a>\n\t  two\n  lines\n</a>", L"\n\t  two\n  lines\n"},
        {L"<a>first<b/>second</a>", L"first"},
        {L"<a><b/>after</a>", L"after"},
        {L"<a><![CDATA[data]]></a>", L""},
        {L"<a></a>", L""},
        {L"<a>\u00e9\u20ac\U0001F600</a>", L"\u00e9\u20ac\U0001F600"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::wstring(c.xml).size());
        XmlReaderNode const top{String(c.xml)};
        ASSERT_EQ(top.getNumChildren(), 1);
        EXPECT_EQ(wide(top.getFirstChild()->getValue()), std::wstring(c.value));
    }
}

// Units whose low 8 bits equal a zero, '<', a blank or a quote are characters like any other.
TEST(XmlReaderNodeTest, CharactersBeyondLatin1AreOrdinaryCharacters) {
    // U+013C ends in 3C, the code of '<', U+0120 in 20, the blank, and U+0126 in 26, the code of
    // '&'. A reader that looked at the low 8 bits alone would end the name or value there, or
    // start an entity.
    wchar_t const* const tricky[] = {L"\u4e00", L"\U0001F600", L"\u013c", L"\u0120", L"\u0122", L"\u0127", L"\u0126"};
    for (wchar_t const* const unit : tricky) {
        std::wstring const text = std::wstring(L"x") + unit + L"y";
        // Places the character in each position with its own scanning rule: tag name, attribute
        // name, value in single and in double quotes, text and closing tag.
        std::wstring const xml = L"<" + text + L" " + text + L"='" + text + L"' b=\"" + text + L"\">" + text + L"</" +
                                 text + L">";
        XmlReaderNode const top{String(xml.c_str())};
        ASSERT_EQ(top.getNumChildren(), 1);
        XmlReaderNode const& element = *top.getFirstChild();
        EXPECT_EQ(wide(element.getName()), text);
        EXPECT_EQ(wide(element.getValue()), text);
        EXPECT_EQ(element.getNumAttributes(), 2);
        String value;
        EXPECT_TRUE(element.tryGetAttribute(String(text.c_str()), value));
        EXPECT_EQ(wide(value), text);
        EXPECT_TRUE(element.tryGetAttribute("b", value));
        EXPECT_EQ(wide(value), text);
    }
}

TEST(XmlReaderNodeTest, AttributesAreDecodedAndFoundRegardlessOfCase) {
    XmlReaderNode const top(String("<a x='1' X=\"2\" v='&lt;&amp;' Name='n'/>"));
    XmlReaderNode const& a = *top.getFirstChild();
    // Names that differ only in case are kept as separate attributes, so x and X both count.
    EXPECT_EQ(a.getNumAttributes(), 4);

    std::vector<std::pair<std::wstring, std::wstring>> seen;
    a.enumerateAttributes(makeWrapperFunction(
        [&seen](String const& name, String const& value) { seen.emplace_back(wide(name), wide(value)); }));
    // Enumeration follows the order in the text, keeps the spelling of the names and hands over
    // decoded values.
    std::vector<std::pair<std::wstring, std::wstring>> const expected = {
        {L"x", L"1"}, {L"X", L"2"}, {L"v", L"<&"}, {L"Name", L"n"}};
    EXPECT_EQ(seen, expected);

    String value;
    EXPECT_TRUE(a.tryGetAttribute("X", value));
    EXPECT_EQ(value, String("1")); // the first of the repeated attribute
    EXPECT_TRUE(a.tryGetAttribute("NAME", value));
    EXPECT_EQ(value, String("n"));

    // A failed lookup must leave the output argument alone, so callers can preset it with a
    // default.
    value = "untouched";
    EXPECT_FALSE(a.tryGetAttribute("missing", value));
    EXPECT_FALSE(a.tryGetAttribute("", value));
    EXPECT_EQ(value, String("untouched"));
}

TEST(XmlReaderNodeTest, ChildNamesMatchRegardlessOfCase) {
    XmlReaderNode const top(String("<lib><material id='1'/><Item>1</Item><other/><ITEM>2</ITEM><items/><iTeM>3</iTeM></lib>"));
    XmlReaderNode const& lib = *top.getFirstChild();

    XmlReaderNode const* const material = lib.getChild("MATERIAL");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->getName(), String("material"));
    // Ignoring case does not mean matching a prefix: "ite" finds nothing, and <items/> is missing
    // from the walk over "item" below.
    EXPECT_EQ(lib.getChild("ite"), nullptr);
    EXPECT_EQ(lib.getChild("Item")->getValue(), String("1"));

    // The search name may have any case, but the nodes report their names as written in the text.
    EXPECT_EQ(namesOf(lib.getAllChildren("item")), (std::vector<std::wstring>{L"Item", L"ITEM", L"iTeM"}));
    EXPECT_EQ(namesOf(lib.getAllChildren("none")), std::vector<std::wstring>{});
    EXPECT_EQ(namesOf(top.getAllChildren("LIB")), std::vector<std::wstring>{L"lib"});

    std::vector<std::wstring> values;
    // Has to pick the same children in the same order as getAllChildren does for that name.
    lib.enumerateChildren("ITEM", makeWrapperFunction([&values](XmlReaderNode const& child) {
        values.push_back(wide(child.getValue()));
    }));
    EXPECT_EQ(values, (std::vector<std::wstring>{L"1", L"2", L"3"}));

    int all = 0;
    lib.enumerateChildren(makeWrapperFunction([&all](XmlReaderNode const&) { ++all; }));
    // Without a name each child element is visited: material, three spellings of item, other and
    // items.
    EXPECT_EQ(all, 6);
    EXPECT_EQ(lib.getNumChildren(), 6);
}

TEST(XmlReaderNodeTest, TheTopNodeStandsForTheDocument) {
    XmlReaderNode const top(String("<?xml version='1.0'?><!-- before --><first/><second/>"));
    // The declaration and the comment give no nodes. Two elements side by side at the top are
    // accepted, although XML itself allows a single root.
    ASSERT_EQ(top.getNumChildren(), 2);
    EXPECT_EQ(top.getName(), String(""));
    EXPECT_EQ(top.getParent(), nullptr);
    EXPECT_EQ(top.getNextSibling(), nullptr);
    XmlReaderNode const& first = *top.getFirstChild();
    EXPECT_EQ(first.getParent(), &top);
    EXPECT_EQ(first.getNextSibling()->getName(), String("second"));
}

TEST(XmlReaderNodeTest, TextsWithoutElementsGiveADocumentWithoutChildren) {
    for (char const* const xml : {"", " \n\t ", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- only a comment -->\n"}) {
        // The braces matter: with parentheses this line would declare a function that takes a
        // String named xml.
        XmlReaderNode const top{String(xml)};
        // A document without elements is still valid, unlike a default-constructed node, so its
        // accessors answer with 0 and null and do not throw.
        EXPECT_TRUE(top.isValid()) << xml;
        EXPECT_EQ(top.getNumChildren(), 0) << xml;
        EXPECT_EQ(top.getFirstChild(), nullptr) << xml;
    }
}

TEST(XmlReaderNodeTest, MalformedTextThrowsWithTheFaultAndItsPosition) {
    struct Case {
        char const* xml;
        char const* fault;
    };
    Case const cases[] = {
        {"<a>", "line 1, column 4"},
        {"<a>\n  <b x=1/>\n</a>", "line 2, column 8"},
        {"<scene>\n<a></a>\n", "line 3, column 1"},
        {"text", "line 1, column 1"},
        {"<a><!-- open", "line 1, column "},
        {"<a b='1' b/>", "line 1, column "},
    };
    for (Case const& c : cases) {
        try {
            XmlReaderNode const top{String(c.xml)};
            // Reached only if the constructor did not throw; ADD_FAILURE records the failure and
            // lets the loop go on to the next case.
            ADD_FAILURE() << "parsed: " << c.xml;
        } catch (Exception const& error) {
            std::string const message = error.what();
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(message.rfind("The XML text is not well formed: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
    }
}

TEST(XmlReaderNodeTest, NestingIsLimitedWhereverTheParserWouldRecurse) {
    int const limit = XmlReaderNode::MAX_NESTING_DEPTH;
    // Markup that only looks like tags must not hide levels from the limit.
    std::wstring closings;
    for (int i = 0; i < limit; ++i) {
        closings += L"</a>";
    }
    struct Case {
        std::wstring xml;
        bool accepted;
    };
    // The accepted case has self-closing leaves below the last permitted level, so these do not
    // count as a level. The mixed cases add up to limit + 1, for example 500 + 501 with a limit of
    // 1000, and put as many closing tags as the limit into a comment, a CDATA section, a
    // processing instruction or an attribute value. If those were counted, the depth would seem to
    // fall and the text would slip through. The last two cases do the same with a '>' and a quote
    // in unusual places.
    Case const cases[] = {
        {nested(limit, L"<leaf/><leaf x='/>'/>"), true},
        {nested(limit + 1), false},
        {nested(100000), false},
        {nested(limit / 2, L"<!--" + closings + L"-->" + nested(limit / 2 + 1)), false},
        {nested(limit / 2, L"<![CDATA[" + closings + L"]]>" + nested(limit / 2 + 1)), false},
        {nested(limit / 2, L"<?pi " + closings + L"?>" + nested(limit / 2 + 1)), false},
        {nested(limit / 2, L"<b v='" + closings + L"'>" + nested(limit / 2) + L"</b>"), false},
        {L"<!DOCTYPE a [<!ENTITY x '>'>]>" + nested(limit + 1), false},
        {L"<a\"b>" + nested(limit) + L"</a\"b>", false},
    };
    for (Case const& c : cases) {
        // Cut to 60 characters, because 100000 levels make a text of 700000.
        SCOPED_TRACE(c.xml.substr(0, 60));
        if (c.accepted) {
            XmlReaderNode const top{String(c.xml.c_str())};
            XmlReaderNode const* deepest = &top;
            // Starts at the document node, so after limit steps the walk stands on the innermost
            // <a>, which holds the two leaves.
            for (int level = 0; level < limit; ++level) {
                deepest = deepest->getFirstChild();
            }
            EXPECT_EQ(deepest->getNumChildren(), 2);
        } else {
            try {
                XmlReaderNode const top{String(c.xml.c_str())};
                ADD_FAILURE() << "accepted";
            } catch (Exception const& error) {
                // The 1000 is written out here, so a change of the limit in the message has to be
                // repeated in this line.
                EXPECT_EQ(std::string(error.what()), "The XML text nests elements more than 1000 levels deep");
            }
        }
    }
}

TEST(XmlReaderNodeTest, MovedTreesKeepTheirParentLinks) {
    AutoPtr<XmlReaderNode> parsed = makeAutoPtr<XmlReaderNode>(String("<a><b/></a><c/>"));
    XmlReaderNode moved(std::move(*parsed));
    EXPECT_FALSE(parsed->isValid());
    // Any parent link that still led to the old object would dangle from here on, which is why the
    // checks come after this line.
    parsed.deleteResource(); // the object the tree was built under is gone
    ASSERT_TRUE(moved.isValid());
    XmlReaderNode const& a = *moved.getFirstChild();
    // The top-level elements must point to the object that now holds the tree, while deeper links,
    // such as that of b to a, stay among the nodes.
    EXPECT_EQ(a.getParent(), &moved);
    EXPECT_EQ(a.getNextSibling()->getName(), String("c"));
    EXPECT_EQ(a.getFirstChild()->getParent(), &a);
    EXPECT_EQ(namesOf(moved.getAllChildren("C")), std::vector<std::wstring>{L"c"});

    // Assignment exchanges the trees: both sides' top-level elements follow.
    XmlReaderNode other(String("<x/>"));
    other = std::move(moved);
    EXPECT_EQ(other.getFirstChild()->getParent(), &other);
    // The second top-level element is checked as well, since updating only the first would leave
    // the others pointing to the old holder.
    EXPECT_EQ(other.getChild("c")->getParent(), &other);
    // After the assignment the source is not empty but holds the tree that the target had before.
    EXPECT_EQ(moved.getFirstChild()->getName(), String("x"));
    EXPECT_EQ(moved.getFirstChild()->getParent(), &moved);
}

TEST(XmlReaderNodeTest, AnEmptyNodeRefusesEveryAccessor) {
    XmlReaderNode const empty;
    // A default-constructed node has no document, and isValid is the call here that can be made on
    // it without an Exception, so it has to come first where a node may be empty.
    EXPECT_FALSE(empty.isValid());
    String value;
    auto const ignore = makeWrapperFunction([](XmlReaderNode const&) {});
    EXPECT_THROW(empty.getName(), Exception);
    EXPECT_THROW(empty.getValue(), Exception);
    EXPECT_THROW(empty.tryGetAttribute("a", value), Exception);
    EXPECT_THROW(empty.getChild("a"), Exception);
    EXPECT_THROW(empty.getFirstChild(), Exception);
    EXPECT_THROW(empty.getNumChildren(), Exception);
    EXPECT_THROW(empty.getParent(), Exception);
    EXPECT_THROW(empty.enumerateChildren(ignore), Exception);
    EXPECT_THROW(empty.getAllChildren("a"), Exception);
}

} // namespace
} // namespace Tessra
