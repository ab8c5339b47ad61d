// XML text as the scene and material parsers read it: decoded as a file is, then every accessor on
// every element, a validation, and a copy that is printed and read again.
#include "base/io/ArrayInputStream.h"
#include "base/io/FilePath.h"
#include "base/io/TextInputStream.h"
#include "base/xml/XmlEncoding.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "base/xml/XmlWriterNode.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/Finding.h"

namespace Tessra::Fuzzing::Xml {

namespace {

// Everything a reader of a scene does with a tree: every accessor on every element and a validation.
void walk(XmlReaderNode const& node, XmlValidator const& validator) {
    String value;
    node.getName();
    node.getValue();
    node.tryGetAttribute("id", value);
    node.getNumAttributes();
    node.enumerateAttributes(makeWrapperFunction([](String const&, String const&) {}));
    for (XmlReaderNode const& item : node.getAllChildren("item")) {
        item.getParent();
    }
    node.getChild("camera");
    validator.validateAttributes(node, {{"version", XmlValidatorFlags::UINT},
                                        {"name", XmlValidatorFlags::STRING},
                                        {"type", XmlValidatorFlags::STRING},
                                        {"id", XmlValidatorFlags::UINT}});
    if (node.getParent()) {
        validator.validateNode(node, XmlValidatorFlags::STRING);
    }
    for (XmlReaderNode const* child = node.getFirstChild(); child; child = child->getNextSibling()) {
        walk(*child, validator);
    }
}

} // namespace

void readDocument(String const& text) {
    XmlReaderNode const top(text);
    XmlValidator const validator("XML Scene", FilePath(String("fuzz.xml")));
    XmlWriterNode copy("copy", "");
    for (XmlReaderNode const* element = top.getFirstChild(); element; element = element->getNextSibling()) {
        walk(*element, validator);
        copy.addTree(*element);
    }
    copy.toString(false);
    // The copy holds every top-level element of the text, whatever they hold.
    XmlReaderNode const reread(copy.toString(true));
    expect(reread.getFirstChild() && reread.getFirstChild()->getNumChildren() == top.getNumChildren(),
           "the printed copy of the tree does not read back with its elements");
}

bool read(Input const input) {
    // An empty file is an empty text, as the parsers read it.
    if (input.empty()) {
        readDocument(String());
        return true;
    }
    Io::ArrayInputStream<>::Bytes bytes;
    bytes.resize(std::int64_t(input.size()));
    std::copy(input.begin(), input.end(), bytes.data());
    Io::TextEncoding const encoding = xmlFileEncoding(input.data(), input.size());
    Io::TextInputStream stream(makeAutoPtr<Io::ArrayInputStream<>>(std::move(bytes)), encoding);
    readDocument(stream.readAll());
    return true;
}

} // namespace Tessra::Fuzzing::Xml
