/*
 * Reads an "mtlLib" document into the two definition tables and then loads the image files its
 * maps asked for. parseLibrary drives the work: it checks the root, reads all map definitions,
 * then all material definitions, and finishes with the collected textures. During the reading,
 * requestTexture groups the waiting shaders by file; outside parseLibrary it loads on the spot.
 * The count in mExpandedNodes, the name in mDefinitionName and the negative-colour flag are shared
 * state that nested parsing calls update and that the warnings and refusals here rely on.
 */
#include "standalone/parsers/MtlParserXml.h"

#include "base/common/ScopeGuard.h"
#include "base/string/ToStr.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/shaders/imageTexture/ImageTexture.h"

#include <exception>
#include <vector>

namespace Tessra {

namespace {

constexpr int UNLIMITED = 2147483647;

// The "name" attribute of a definition, as its table keys it.
String definitionName(XmlValidator& validator, XmlReaderNode const& definition) {
    validator.validateAttributes(definition, {{"name", XmlValidatorFlags::MANDATORY | XmlValidatorFlags::STRING}});
    String name;
    definition.tryGetAttribute("name", name);
    // The table key is the converted name, so two spellings that convert to the same text count as
    // a redefinition.
    name.toIdentifier();
    return name;
}

} // namespace

void MtlParserXml::TextureLoadRequest::addTarget(WeakPtr<TextureShader> const& shader,
                                                 TextureShader::Config const& config) {
    int const index = targets.size();
    targets.resize(index + 1);
    targets[index].shader = shader;
    targets[index].config = config;
}

void MtlParserXml::TextureLoadRequest::load(MtlParserXml const& parser, Io::Abstract::VirtualFileSystem const& vfs) {
    // The image is fetched once per request, and every live target is given the same shared
    // texture.
    SharedPtr<ImageTexture> const texture =
        TextureShader::getImageTexture(file, Optional<Io::Abstract::VirtualFileSystem const&>(vfs));
    if (!texture || !texture->isValid()) {
        // A file that is there but cannot be read as an image says why, rather than "not found".
        if (texture && vfs.fileExists(file) && !texture->getLoadErrorMessage().isEmpty()) {
            parser.reportFatal("Texture with file name: '" + file.genericStr() +
                               "' could not be decoded: " + texture->getLoadErrorMessage());
        }
        parser.reportFatal("Texture with file name: '" + file.genericStr() + "' not found/not accesible");
    }
    for (TextureTarget& target : targets) {
        // A map dropped before its texture arrived (a sub-material that a ray switcher or a layered
        // material does not keep) has freed its shader: nothing is left to configure.
        SharedPtr<TextureShader> const shader = target.shader.lock();
        if (!shader) {
            continue;
        }
        // Each target holds its own copy of the configuration, so shaders sharing one file can
        // still differ in their other settings.
        target.config.image = texture;
        shader->configure(target.config);
    }
}

// The tables, settings and naming are kept as plain pointers that the parser does not own, so they
// must outlive it.
MtlParserXml::MtlParserXml(FilePath const& file, Abstract::Logger* const logger, Abstract::Settings* const settings,
                           NodeNaming* const naming, MapDefinitions* const maps, MaterialDefinitions* const materials,
                           SharedPtr<Io::Abstract::VirtualFileSystem> const& vfs)
    : XmlParserBase("mtl-XML", file, logger, vfs),
      mMapDefinitions(maps),
      mMaterialDefinitions(materials),
      mSettings(settings),
      mNodeNaming(naming) {}

MtlParserXml::~MtlParserXml() = default;

Io::Abstract::VirtualFileSystem const& MtlParserXml::files() const {
    // A function-level static is built on first use and lives until the program ends, which is why
    // a reference to it can be returned.
    static Io::SystemVfs const systemFiles;
    if (vfs()) {
        return *vfs();
    }
    return systemFiles;
}

void MtlParserXml::parseLibrary(String const& text) {
    // The flag is undone when the scope ends, also when a failure throws, so a later request
    // outside a library loads at once again.
    auto const deferring = assignForScope(mDeferTextureLoading, true);

    XmlReaderNode document;
    try {
        document = XmlReaderNode(text);
    } catch (Exception const&) {
        reportFatal("Input XML is not well formed");
    }
    // Both tests are needed: two "mtlLib" roots fail on the count, and one root of another name
    // fails on the lookup. After them the first child is certain to be the library.
    if (document.getNumChildren() != 1 || !document.getChild("mtlLib")) {
        reportFatal("Input XML must contain a single root element called 'mtlLib'");
    }
    XmlReaderNode const& root = *document.getFirstChild();

    XmlValidator validator("XML mtl lib", file());
    validator.validateNode(root, XmlValidatorFlags::NO_ATTRIBUTES | XmlValidatorFlags::COMPOUND);
    validator.validateChildren(root, {{"mapDefinition", 0, UNLIMITED, {}}, {"materialDefinition", 0, UNLIMITED, {}}});

    // Maps go first so that a material finds each map of its library in the table, wherever the
    // file places it. A definition enters its table only after it has been read, so it can never
    // find itself there.
    parseMapDefinitions(validator, root);
    parseMaterialDefinitions(validator, root);
    loadRequestedTextures();
}

void MtlParserXml::noteNegativeColour(XmlReaderNode const& node, Rgb const& colour) {
    // One warning per input is enough; the outermost InputScope clears the flag again.
    if (mNegativeColourSaid) {
        return;
    }
    // Channels are tried in the order r, g, b. For (0.5, -0.2, -1) the message quotes the green
    // value, and blue is not looked at.
    for (float const channel : {colour.r, colour.g, colour.b}) {
        if (channel < 0.f) {
            mNegativeColourSaid = true;
            reportProblem(false, "Negative colour in '" + node.getName() + "' (" + toStr(channel) +
                                     String("): kept as written; it takes light away"));
            return;
        }
    }
}

void MtlParserXml::countExpanded(XmlValidator& validator, XmlReaderNode const& node, std::int64_t const nodes,
                                 String const& passedAt) {
    mExpandedNodes += nodes;
    // Exactly 100000 still passes. An input that stands at 60000 and adds a reference worth 60000
    // reaches 120000 and is refused.
    if (mExpandedNodes <= MAX_EXPANDED_NODES) {
        return;
    }
    // Every reference is evaluated in full wherever it is used, so the count grows with each
    // repeated use of a definition; past the limit a render would not finish.
    String const subject = mDefinitionName.isEmpty() ? String("The input") : "The definition '" + mDefinitionName + "'";
    String const where = passedAt.isEmpty() ? String() : " (passed at " + passedAt + ")";
    validator.fail(node, subject + " evaluates more than " + toStr(MAX_EXPANDED_NODES) +
                             " maps and materials at every shading point, counting each reference with everything it "
                             "names" +
                             where);
}

void MtlParserXml::parseMapDefinitions(XmlValidator& validator, XmlReaderNode const& root) {
    // One mapper for all map definitions of the library.
    SharedPtr<UvMapper> const mapper = makeSharedPtr<UvMapper>();
    for (XmlReaderNode const& definition : root.getAllChildren("mapDefinition")) {
        // Unlike a material definition, this node is not required to be COMPOUND: with no "map"
        // child, its value is its own text.
        validator.validateChildren(definition, {{"map", 0, 1, {}}});
        String const name = definitionName(validator, definition);
        // The table may already hold maps of other libraries, so a name taken there is refused
        // too.
        if (mMapDefinitions->find(name) != mMapDefinitions->end()) {
            validator.fail(definition, "Attempting to redefine map: " + name);
        }
        auto const naming = assignForScope(mDefinitionName, name);
        ColorOrMap map = parseMap(validator, definition, mapper);
        // The count is read only after parseMap has returned, when it covers the whole definition.
        mMapDefinitions->emplace(name, MapDefinition{std::move(map), mExpandedNodes});
    }
}

void MtlParserXml::parseMaterialDefinitions(XmlValidator& validator, XmlReaderNode const& root) {
    for (XmlReaderNode const& definition : root.getAllChildren("materialDefinition")) {
        validator.validateNode(definition, XmlValidatorFlags::COMPOUND);
        validator.validateChildren(definition, {{"material", 1, 1, {}}});
        String const name = definitionName(validator, definition);
        if (mMaterialDefinitions->find(name) != mMaterialDefinitions->end()) {
            reportFatal("Attempting to redefine material: " + name);
        }
        auto const naming = assignForScope(mDefinitionName, name);
        // Opening the scope here makes the definition the outermost input: the count starts at
        // zero and everything nested adds to it. Closing the scope leaves the count untouched.
        InputScope const scope(*this);
        ParsedMaterial material = parseSubMaterial(validator, definition.getChild("material"));
        mMaterialDefinitions->emplace(
            name, MaterialDefinition{std::move(material.set), mExpandedNodes, material.coverageNodes});
    }
}

void MtlParserXml::requestTexture(FilePath const& path, TextureShader::Config const& config,
                                  WeakPtr<TextureShader> const& target) {
    if (!mDeferTextureLoading) {
        TextureLoadRequest request(path);
        request.addTarget(target, config);
        request.load(*this, files());
        return;
    }
    // Requests for a.png, b.png and a.png again give two entries, the first with two targets. The
    // map stores positions, not pointers, because growing the array may move its entries.
    String const key = path.genericStr();
    auto found = mTextureRequestIndex.find(key);
    if (found == mTextureRequestIndex.end()) {
        int const index = mTextureRequests.size();
        mTextureRequests.resize(index + 1);
        mTextureRequests[index].file = path;
        found = mTextureRequestIndex.emplace(key, index).first;
    }
    mTextureRequests[found->second].addTarget(target, config);
}

void MtlParserXml::loadRequestedTextures() {
    int const count = mTextureRequests.size();
    Io::Abstract::VirtualFileSystem const& files = this->files();
    if (count == 1) {
        mTextureRequests[0].load(*this, files);
        return;
    }
    if (count < 2) {
        return;
    }
    // Every load runs to its end; the first failure in request order is rethrown afterwards, so the
    // reported file does not depend on which worker was faster.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    SharedPtr<Task> const task =
        asyncParallelFor(0, count, 1, TASK_PRIORITY_NORMAL, *Scheduler::highPriorityInstance(), [&](int const index) {
            // An exception is caught inside the worker and kept in the slot of its own index, so
            // the workers never write to the same element.
            try {
                mTextureRequests[index].load(*this, files);
            } catch (...) {
                failures[static_cast<std::size_t>(index)] = std::current_exception();
            }
        });
    // The workers use this function's locals by reference, so it must not go on to read the
    // failures, or return, before all have finished.
    task->wait();
    for (std::exception_ptr const& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

} // namespace Tessra
