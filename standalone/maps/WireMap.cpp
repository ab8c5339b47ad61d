/*
 * Passes each shading point to one of three inputs: the shader names base, edge or vertex, and the
 * colour and mono evaluations both go through that choice. The constructor raises a show flag only
 * after it has parsed the matching input, and writeElement relies on the flags to know which
 * optional inputs exist.
 */
#include "standalone/maps/WireMap.h"

#include "base/common/Exception.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/MtlParserXml.h"

namespace Tessra {

WireMap::WireMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                 SharedPtr<UvMapper>& mapper)
    : MapBase(L"WireMap", {}) {
    constexpr auto FLOAT_LEAF = XmlValidatorFlags::LEAF | XmlValidatorFlags::FLOAT;
    validator.validateChildren(element, {
                                            {L"base", 1, 1, {}},
                                            {L"edge", 0, 1, {}},
                                            {L"vertex", 0, 1, {}},
                                            {L"edgeWidth", 0, 1, FLOAT_LEAF},
                                            {L"vertexWidth", 0, 1, FLOAT_LEAF},
                                            {L"worldSpace", 0, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::BOOL},
                                        });
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);

    readBoolChild(element, L"worldSpace", mShader.worldSpace);
    // An absent width leaves the variable alone, so zeroing first makes absence mean 0, the same
    // default that writeElement passes for both widths.
    mShader.edgeWidth = 0.f;
    mShader.vertexWidth = 0.f;
    readFloatChild(element, L"edgeWidth", mShader.edgeWidth);
    readFloatChild(element, L"vertexWidth", mShader.vertexWidth);

    // The table requires exactly one "base", so the child is there to dereference.
    mBase = parser.parseMap(validator, *element.getChild(L"base"), mapper);
    XmlReaderNode const* const edge = element.getChild(L"edge");
    // Depends on the width read above. An "edge" without "edgeWidth" has width 0, so it is neither
    // parsed nor shown.
    if (mShader.edgeWidth > 0.f && edge) {
        mEdge = parser.parseMap(validator, *edge, mapper);
        mShader.showEdges = true;
    }
    if (XmlReaderNode const* const vertex = element.getChild(L"vertex")) {
        mVertex = parser.parseMap(validator, *vertex, mapper);
        mShader.showVertices = true;
    }
}

// Returns a reference to a member, valid as long as the map itself. A shader result outside the
// three cases ends in STOP.
ColorOrMap const& WireMap::selected(IShadeContext const& context) const {
    switch (mShader.eval(context)) {
    case WireShader::BASE:
        return mBase;
    case WireShader::EDGE:
        return mEdge;
    case WireShader::VERTEX:
        return mVertex;
    default:
        STOP;
    }
}

Rgb WireMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    // The map is opaque whichever input is picked; the input's own alpha is not passed on.
    alpha = 1.f;
    return selected(context).evalColor(context, cache);
}

float WireMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    return selected(context).evalMono(context, cache);
}

// The inputs' bump is not evaluated: the result is zero at every point.
Dir WireMap::evalBump(IShadeContext const&, TextureCache*) const {
    return Dir(0.f, 0.f, 0.f);
}

bool WireMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"wire");
    writer.input(L"base", mBase, false);
    // The reader keeps an edge or vertex input only where it is shown.
    if (mShader.showEdges) {
        writer.input(L"edge", mEdge, false);
    }
    if (mShader.showVertices) {
        writer.input(L"vertex", mVertex, false);
    }
    // The last argument repeats the 0 that the constructor assigns before reading; the two must
    // change together.
    writer.value(L"edgeWidth", mShader.edgeWidth, 0.f);
    writer.value(L"vertexWidth", mShader.vertexWidth, 0.f);
    writer.value(L"worldSpace", mShader.worldSpace, false);
    return true;
}

} // namespace Tessra
