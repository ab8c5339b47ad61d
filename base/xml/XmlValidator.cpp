/*
 * Checks elements of a parsed tree against lists of allowed names, counts and value kinds, and
 * turns the first mismatch into an exception that shows where the element lies. validateChildren
 * and validateAttributes load their list into an AllowedTable, count each occurrence while walking
 * the element, and judge the counts afterwards. Both test values through isValueCorrect, for
 * children by way of validateNode. Failures go through fail, which does not return, so the code
 * after a failed check can rely on the check having passed.
 */
#include "base/xml/XmlValidator.h"

#include "base/common/Exception.h"
#include "base/common/Function.h"
#include "base/string/ToStr.h"
#include "base/xml/XmlNames.h"
#include "base/xml/XmlReaderNode.h"

#include <map>
#include <regex>

namespace Tessra {

namespace {

// When `correct` is true, `expected` is empty and unused; otherwise it completes the phrase
// "Expected ..." in the message.
struct ValueCheck {
    bool correct;
    String expected; // names the kind that failed
};

// The patterns are compiled once, on first use. libstdc++'s polynomial executor walks the text
// without backtracking and without recursing per character, so an arbitrarily long value from a
// file cannot exhaust the stack the way the default executor does.
constexpr auto PATTERN_SYNTAX = std::regex_constants::ECMAScript | std::regex_constants::__polynomial;

// Needs at least one digit and allows no sign, so an empty value fails. The size of the number is
// not tested: a long row of digits passes here even if no integer type could hold it.
bool matchesUint(String const& value) {
    static std::wregex const pattern(LR"(^\d+$)", PATTERN_SYNTAX);
    return std::regex_match(value.wideStr(), value.wideStr() + value.length(), pattern);
}

// At least one digit must stand before the point: "1.", "+2.5" and "1.5e-3" match, ".5" does not.
bool matchesFloat(String const& value) {
    static std::wregex const pattern(LR"(^[+-]?\d+\.?\d*([eE][-+]?\d+)?$)", PATTERN_SYNTAX);
    return std::regex_match(value.wideStr(), value.wideStr() + value.length(), pattern);
}

bool matchesThreeFloats(String const& value) {
    static std::wregex const pattern(LR"(^[+-]?\d+\.?\d*([eE][-+]?\d+)?[ ]+[+-]?\d+\.?\d*([eE][-+]?\d+)?[ ]+[+-]?\d+\.?\d*([eE][-+]?\d+)?$)",
                                     PATTERN_SYNTAX);
    return std::regex_match(value.wideStr(), value.wideStr() + value.length(), pattern);
}

bool matchesBool(String const& value) {
    return value == "1" || value == "0" || value == "true" || value == "false";
}

// Tests the value kinds set in `flags` on the trimmed, lower-cased value, in the order UINT, FLOAT,
// BOOL, COLOR, VECTOR; the first kind that fails decides.
ValueCheck isValueCorrect(Flags<XmlValidatorFlags> const flags, String value) {
    value.trim();
    // Lets "TRUE" or "False" pass matchesBool, which knows only the lower-case words.
    value = value.getLowerCase();
    if (flags.has(XmlValidatorFlags::UINT) && !matchesUint(value)) {
        return {false, "an unsigned integer"};
    }
    if (flags.has(XmlValidatorFlags::FLOAT) && !matchesFloat(value)) {
        return {false, "a number"};
    }
    if (flags.has(XmlValidatorFlags::BOOL) && !matchesBool(value)) {
        return {false, "a boolean (1, 0, true or false)"};
    }
    if (flags.has(XmlValidatorFlags::COLOR) && !matchesThreeFloats(value)) {
        return {false, "a color of three numbers separated by spaces"};
    }
    if (flags.has(XmlValidatorFlags::VECTOR) && !matchesThreeFloats(value)) {
        return {false, "a vector of three numbers separated by spaces"};
    }
    return {true, String()};
}

// The element as one line of a path: its start tag with every attribute, and "[k]" when it is the
// k-th child of that name (k of 2 or more) under its parent.
String nodeErrorPrint(XmlReaderNode const& element) {
    String text = "<" + element.getName();
    element.enumerateAttributes(makeWrapperFunction([&text](String const& name, String const& value) {
        text += " " + name + "=\"" + value + "\"";
    }));
    text += ">";
    if (XmlReaderNode const* const parent = element.getParent()) {
        int position = 0;
        for (XmlReaderNode const& sibling : parent->getAllChildren(element.getName())) {
            ++position;
            // Compares addresses, not content, so that equal-looking siblings still get their own
            // position. The element must therefore be the object inside the tree.
            if (&sibling == &element) {
                break;
            }
        }
        if (position >= 2) {
            text += "[" + toStr(position) + "]";
        }
    }
    return text;
}

// Zero takes the plural too: "0 elements", "1 element", "2 elements".
String plural(int const count) {
    return count == 1 ? String() : String("s");
}

// The entries of an allowed list keyed by name without regard to case, each with a counter. A
// name that repeats keeps its first entry.
template <typename Allowed>
class AllowedTable {
public:
    // The table stores pointers to the list's entries and copies only their names as keys, so the
    // list must outlive the table. Both users keep the table local to the call that received the
    // list.
    explicit AllowedTable(std::initializer_list<Allowed> const& allowed) {
        for (Allowed const& entry : allowed) {
            // try_emplace does nothing when the key exists, which is how the first of two entries
            // such as "Item" and "item" stays.
            mEntries.try_emplace(entry.name, Counted{&entry, 0});
        }
    }

    struct Counted {
        Allowed const* entry;
        int count;
    };

    // The entry of that name, or null.
    Counted* find(String const& name) {
        // The result points into the map, so raising its count changes the table itself. Map
        // entries do not move, and the pointer stays good while the table lives.
        auto const found = mEntries.find(name);
        return found == mEntries.end() ? nullptr : &found->second;
    }

    // Every entry's name as the caller spelled it, quoted, in table order.
    String listNames() const {
        String list;
        for (auto const& [key, counted] : mEntries) {
            if (!list.isEmpty()) {
                list += ", ";
            }
            list += "'" + counted.entry->name + "'";
        }
        return list;
    }

    auto begin() const { return mEntries.begin(); }
    auto end() const { return mEntries.end(); }

private:
    // The comparison folds case, so lookups ignore it and iteration runs in folded name order,
    // which fixes the order in which count errors are found.
    std::map<String, Counted, Detail::XmlNameLess> mEntries;
};

} // namespace

// Looks at the name alone: entries that differ only in counts or flags are equivalent under this
// order.
bool XmlValidator::AllowedChild::operator<(AllowedChild const& other) const noexcept {
    return Detail::XmlNameLess()(name, other.name);
}

bool XmlValidator::AllowedAttribute::operator<(AllowedAttribute const& other) const noexcept {
    return Detail::XmlNameLess()(name, other.name);
}

XmlValidator::XmlValidator(String const& name, FilePath const& file) : mName(name), mFile(file) {}

void XmlValidator::validateNode(XmlReaderNode const& element, Flags<XmlValidatorFlags> const flags) const {
    if (flags.has(XmlValidatorFlags::LEAF) && element.getNumChildren() > 0) {
        fail(element, "Element expected to be leaf, instead it has " + toStr(element.getNumChildren()) + " children");
    }
    if (flags.has(XmlValidatorFlags::NO_ATTRIBUTES) && element.getNumAttributes() > 0) {
        fail(element, "Element cannot have attributes, instead it has " + toStr(element.getNumAttributes()));
    }
    // The value is kept as written for the message. An element without text gives an empty value,
    // which fails every value kind, so a kind flag also demands that a value is present.
    String const value = element.getValue();
    ValueCheck const check = isValueCorrect(flags, value);
    if (!check.correct) {
        fail(element, "Element value mismatch. Expected " + check.expected + ", got: '" + value + "'");
    }
}

void XmlValidator::validateChildren(XmlReaderNode const& element,
                                    std::initializer_list<AllowedChild> const& allowed) const {
    // The counters start at zero on each call, so nothing carries over from one element to the
    // next.
    AllowedTable<AllowedChild> table(allowed);
    for (XmlReaderNode const* child = element.getFirstChild(); child; child = child->getNextSibling()) {
        String const name = child->getName();
        auto* const counted = table.find(name);
        // With an empty list the first child already ends here, so such a list forbids children
        // altogether.
        if (!counted) {
            fail(element, "Unknown child element: '" + name + "', allowed children: " + table.listNames());
        }
        ++counted->count;
        // Checks only the child itself. Its own children need a separate validateChildren call.
        validateNode(*child, counted->entry->flags);
    }
    // Counts can be judged only now that all children have been seen. With min 1 and max 3, a
    // count of 0 fails the first test and 4 the second; a min of 0 makes the child optional.
    for (auto const& [key, counted] : table) {
        AllowedChild const& entry = *counted.entry;
        if (counted.count < entry.min) {
            fail(element, "Missing mandatory child element(s) '" + entry.name + "': required at least " +
                              toStr(entry.min) + " element" + plural(entry.min) + ", but only " +
                              toStr(counted.count) + " are present");
        }
        if (counted.count > entry.max) {
            fail(element, "Too many child elements of type '" + entry.name + "': required at most " +
                              toStr(entry.max) + " element" + plural(entry.max) + ", but " + toStr(counted.count) +
                              " are present");
        }
    }
}

void XmlValidator::validateAttributes(XmlReaderNode const& element,
                                      std::initializer_list<AllowedAttribute> const& allowed) const {
    AllowedTable<AllowedAttribute> table(allowed);
    // The enumeration calls the lambda before it returns, so capturing locals by reference holds.
    // An exception from fail passes out through the enumeration and ends it.
    element.enumerateAttributes(makeWrapperFunction([&](String const& name, String const& value) {
        auto* const counted = table.find(name);
        if (!counted) {
            fail(element, "Unknown atrribute: '" + name + "', allowed attributes: " + table.listNames());
        }
        // Names that differ only in case share one counter, so "id" and "ID" on the same element
        // give 2 and are reported as repeated below.
        ++counted->count;
        ValueCheck const check = isValueCorrect(counted->entry->flags, value);
        if (!check.correct) {
            fail(element, "Atribute '" + name + "' value mismatch. Expected " + check.expected + ", got: '" +
                              value + "'");
        }
    }));
    for (auto const& [key, counted] : table) {
        AllowedAttribute const& entry = *counted.entry;
        // Without MANDATORY a count of 0 is accepted, and the attribute is optional.
        if (entry.flags.has(XmlValidatorFlags::MANDATORY) && counted.count == 0) {
            fail(element, "Missing mandatory attribute: '" + entry.name + "'");
        }
        if (counted.count > 1) {
            fail(element, "There is more than 1 attribute of type '" + entry.name + "': " + toStr(counted.count) +
                              " are present");
        }
    }
}

void XmlValidator::fail(XmlReaderNode const& element, String const& message) const {
    String path = nodeErrorPrint(element);
    // Climbs from the element to its top-level element. The top node has no parent, so the loop
    // stops before it and the document itself does not appear in the path.
    for (XmlReaderNode const* parent = element.getParent();
         parent && parent->getParent() && !parent->getName().isEmpty(); parent = parent->getParent()) {
        // Every line already in the path moves one step right before the parent goes on top. For c
        // in b in a, "<c>" becomes "<b>", "   <c>" and then "<a>", "   <b>", "      <c>", one line
        // each.
        path.replaceAll("\n", "\n   ");
        path = nodeErrorPrint(*parent) + "\n   " + path;
    }
    throw Exception("ERROR in " + mName + " file: " + message + "\nFile name: " + mFile.genericStr() +
                    "\nXML tree path:\n" + path);
}

} // namespace Tessra
