#include "standalone/BenchmarkStats.h"

#include "base/common/Exception.h"
#include "base/io/TextInputStream.h"
#include "base/string/ToStr.h"
#include "base/xml/XmlReaderNode.h"
#include "renderer/settingIds/EnumDefinition.h"

namespace Tessra {

namespace {

// The number at the start of the text; 0 when the text begins with none.
template <typename T>
T numberOf(String const& text) {
    T value = 0;
    fromStr(text, value);
    return value;
}

// The "name" attribute of the element; empty without one.
String nameOf(XmlReaderNode const& node) {
    String name;
    node.tryGetAttribute("name", name);
    return name;
}

// The report's document; an empty one for a text that is not well-formed XML.
XmlReaderNode parse(String const& text) {
    try {
        return XmlReaderNode(text);
    } catch (Exception const&) {
        return XmlReaderNode();
    }
}

} // namespace

BenchmarkStats::BenchmarkStats(FilePath const& statsFile) {
    Io::TextInputStream stream(statsFile);
    *this = fromReport(stream.readAll());
}

BenchmarkStats BenchmarkStats::fromReport(String const& reportText) {
    BenchmarkStats result;
    XmlReaderNode const document = parse(reportText);
    if (!document.isValid()) {
        return result;
    }
    XmlReaderNode const* const report = document.getChild("tessra_report");
    if (report == nullptr) {
        return result;
    }
    if (XmlReaderNode const* const stats = report->getChild("stats")) {
        for (XmlReaderNode const& stat : stats->getAllChildren("stat")) {
            String const name = nameOf(stat);
            if (Detail::equalsIgnoringAsciiCase(name, L"passes")) {
                result.passes = numberOf<long long>(stat.getValue());
            } else if (Detail::equalsIgnoringAsciiCase(name, L"rays_per_second")) {
                result.raysPerSecond = numberOf<double>(stat.getValue());
            }
        }
    }
    if (XmlReaderNode const* const times = report->getChild("times")) {
        for (XmlReaderNode const& time : times->getAllChildren("time")) {
            if (Detail::equalsIgnoringAsciiCase(nameOf(time), L"render")) {
                result.renderTime = numberOf<long long>(time.getValue());
            }
        }
    }
    return result;
}

} // namespace Tessra
