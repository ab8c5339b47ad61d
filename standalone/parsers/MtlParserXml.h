#pragma once

#include "base/common/Array.h"
#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/io/Vfs.h"
#include "base/string/String.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/shaders/UvMapper.h"
#include "renderer/shaders/TextureShader.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/XmlParserBase.h"

#include <cstdint>
#include <map>

namespace Tessra {

class Context;
class NodeNaming;
class XmlReaderNode;
class XmlValidator;

namespace Abstract {
class Logger;
class Settings;
} // namespace Abstract

// The reader of material XML: whole material libraries ("mtlLib" with named "mapDefinition" and
// "materialDefinition" entries), single colour-or-map inputs and single "material" elements. Every
// parser of a run inserts into and looks up in the same two definition tables, which the caller
// owns, so the libraries of one scene form one name space.
//
// Texture maps hand their image files to requestTexture. While parseLibrary runs, requests are
// only collected (one per distinct file) and all files are loaded at its end, in parallel when
// there are two or more; otherwise a texture is loaded as soon as it is requested. Requests hold
// their shaders weakly: a shader whose map was dropped before loading is skipped.
class MtlParserXml : public XmlParserBase {
public:
    // The most maps and materials one input may evaluate at a shading point, counting each reference
    // with everything its definition evaluates (a map referenced twice runs twice) and a Layered
    // material's entries as often as it evaluates them (see parseLayeredMaterial). Hand-made and
    // exported libraries stay far below; a chain of definitions that each reference the previous
    // one twice doubles at every step and is refused at the definition that passes the limit.
    static constexpr std::int64_t MAX_EXPANDED_NODES = 100000;

    // One shader waiting for a texture file, with the configuration to give it.
    struct TextureTarget {
        WeakPtr<TextureShader> shader;
        TextureShader::Config config;
    };

    // One texture file and the shaders waiting for it.
    struct TextureLoadRequest {
        TextureLoadRequest() = default;
        explicit TextureLoadRequest(FilePath const& path) : file(path) {}

        void addTarget(WeakPtr<TextureShader> const& shader, TextureShader::Config const& config);

        // Loads the file through `vfs` and configures every target whose shader still lives. A file
        // that gives no valid texture is the parser's fatal problem "Texture with file name: '...'
        // not found/not accesible"; then no target is configured.
        void load(MtlParserXml const& parser, Io::Abstract::VirtualFileSystem const& vfs);

        // The path as the first request gave it.
        FilePath file;
        Array<TextureTarget> targets;
    };

    MtlParserXml(FilePath const& file, Abstract::Logger* logger, Abstract::Settings* settings, NodeNaming* naming,
                 MapDefinitions* maps, MaterialDefinitions* materials,
                 SharedPtr<Io::Abstract::VirtualFileSystem> const& vfs);
    MtlParserXml(MtlParserXml const&) = delete;
    MtlParserXml& operator=(MtlParserXml const&) = delete;
    ~MtlParserXml();

    // Reads a whole material library into the definition tables, then loads the textures its maps
    // asked for. Failures throw Exception; definitions made before a failure stay.
    void parseLibrary(String const& text);

    // Reads a colour-or-map node: its own text (one or three numbers) and its optional "map" child.
    // `inherited` is the UV mapper the node's maps use unless a "map" has its own "uvMap"; it may
    // be empty.
    ColorOrMap parseMap(XmlValidator& validator, XmlReaderNode const& node, SharedPtr<UvMapper> const& inherited);

    // Reads one "material" element: a reference to a defined material or an inline material of
    // the classes "native", "Rayswitcher", "Layered" or "ShadowCatcher". The result is the parser's
    // own set: a reference gives a copy of the defined set, sharing its materials.
    SharedPtr<IMaterialSet> parseMaterial(XmlValidator& validator, XmlReaderNode const& element);

    // Registers `shader` as waiting for the image at `path`, to be configured with a copy of
    // `config`. Outside parseLibrary the image is loaded at once and a failure throws here.
    void requestTexture(FilePath const& path, TextureShader::Config const& config,
                        WeakPtr<TextureShader> const& target);

    NodeNaming* nodeNaming() const noexcept { return mNodeNaming; }
    Abstract::Settings* settings() const noexcept { return mSettings; }
    MapDefinitions* mapDefinitions() const noexcept { return mMapDefinitions; }
    MaterialDefinitions* materialDefinitions() const noexcept { return mMaterialDefinitions; }

    // The run's parse context, when the scene parser set one.
    Context* context() const noexcept { return mContext; }
    void setContext(Context* context) noexcept { mContext = context; }

    // The texture requests collected so far, in order of first request.
    Array<TextureLoadRequest> const& textureRequests() const noexcept { return mTextureRequests; }

private:
    // One top-level parseMap or parseMaterial: a definition of a library or an element a scene
    // hands over. Nested calls belong to the outermost one.
    class InputScope {
    public:
        explicit InputScope(MtlParserXml& parser) : mParser(parser) {
            if (mParser.mInputDepth++ == 0) {
                mParser.mNegativeColourSaid = false;
                mParser.mExpandedNodes = 0;
            }
        }
        InputScope(InputScope const&) = delete;
        InputScope& operator=(InputScope const&) = delete;
        ~InputScope() { --mParser.mInputDepth; }

    private:
        MtlParserXml& mParser;
    };

    // A material read from XML, with the maps and materials that evaluating its coverage (its
    // opacity) runs at a shading point, counted as countExpanded counts.
    struct ParsedMaterial {
        SharedPtr<IMaterialSet> set;
        std::int64_t coverageNodes = 0;
    };

    // A colour with a negative channel is kept as written (it takes light away); the first one of
    // each top-level input gets a warning naming the node.
    void noteNegativeColour(XmlReaderNode const& node, Rgb const& colour);

    // Adds `nodes` maps or materials to what the current top-level input evaluates at a shading
    // point; past MAX_EXPANDED_NODES the input is refused at `node`, naming the definition being
    // read and what passed the limit (`passedAt`, such as "the reference to 'm15'"; empty for a
    // node of its own).
    void countExpanded(XmlValidator& validator, XmlReaderNode const& node, std::int64_t nodes,
                       String const& passedAt);

    void parseMapDefinitions(XmlValidator& validator, XmlReaderNode const& root);
    void parseMaterialDefinitions(XmlValidator& validator, XmlReaderNode const& root);
    // Loads every collected request: in parallel when there are two or more, rethrowing the first
    // failure (in request order) once all have finished.
    void loadRequestedTextures();
    // The parser's file system; the plain file system when it was given none.
    Io::Abstract::VirtualFileSystem const& files() const;

    // A "raySwitcher" map: its "base" input and the overrides of the other ray types.
    SharedPtr<Abstract::Map> parseRaySwitcherMap(XmlValidator& validator, XmlReaderNode const& map,
                                                 SharedPtr<UvMapper> const& mapper);

    // parseMaterial for an element that may be absent (the "material" child of a sub-material).
    ParsedMaterial parseSubMaterial(XmlValidator& validator, XmlReaderNode const* element);
    ParsedMaterial parseReferenceMaterial(XmlValidator& validator, XmlReaderNode const& element);
    // Its coverage is that of its material for camera rays, the one a layer takes.
    ParsedMaterial parseRaySwitcherMaterial(XmlValidator& validator, XmlReaderNode const& element);
    // Counts, beyond its entries as they were read, what the material evaluates of them again: each
    // entry's coverage for its share, and each weight in every composition (see the definition).
    ParsedMaterial parseLayeredMaterial(XmlValidator& validator, XmlReaderNode const& element,
                                        SharedPtr<UvMapper> const& mapper);
    ParsedMaterial parseShadowCatcherMaterial(XmlValidator& validator, XmlReaderNode const& element,
                                              SharedPtr<UvMapper> const& mapper);
    ParsedMaterial parseNativeMaterial(XmlValidator& validator, XmlReaderNode const& element,
                                       SharedPtr<UvMapper> const& mapper);

    // Position of each texture file's request, keyed by the path's generic text.
    std::map<String, int> mTextureRequestIndex;
    Array<TextureLoadRequest> mTextureRequests;
    MapDefinitions* mMapDefinitions;
    MaterialDefinitions* mMaterialDefinitions;
    Abstract::Settings* mSettings;
    NodeNaming* mNodeNaming;
    Context* mContext = nullptr;
    // Set exactly while parseLibrary runs.
    bool mDeferTextureLoading = false;
    int mInputDepth = 0;
    bool mNegativeColourSaid = false;
    // The maps and materials the current top-level input evaluates at a shading point, references
    // expanded; read as a definition's size once its input is parsed.
    std::int64_t mExpandedNodes = 0;
    // The definition being read; empty for an input a scene hands over.
    String mDefinitionName;
};

} // namespace Tessra
