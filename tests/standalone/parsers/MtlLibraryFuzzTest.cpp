/*
 * Feeds the material library reader damaged copies of a valid library and replays a stored corpus
 * through the same harness function. The fixture puts a picture and a light profile beside the
 * library in memory, so the undamaged text can first be parsed in the ordinary way. The fuzz test
 * then joins the library and both files into one input, checks that the harness accepts it whole
 * and only then lets fuzzReader vary it.
 */
#include "tests/base/io/IesTestText.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/VirtualFolder.h"
#include "tests/renderer/shaders/imageTexture/TextureImages.h"
#include "tests/standalone/parsers/MtlLibraryFixture.h"
#include "tests/support/FuzzHarness.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra {
namespace {

using namespace Testing;

// The initializer registers the environment before the tests run, which is the variable's whole
// purpose. GoogleTest takes ownership of the object, so it must not be deleted here.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

// A small library that touches every part of the reader: constants, references, ray switchers,
// textures, procedural maps and every material class.
std::string const VALID_LIBRARY =
    "<mtlLib>"
    "<mapDefinition name='red'>1 0 0</mapDefinition>"
    "<mapDefinition name='wood'><map class='texture'><image>wood.tga</image><gamma>2.2</gamma></map>"
    "</mapDefinition>"
    "<mapDefinition name='mixed'>0.5<map class='mix'><a>1</a><b><map class='reference'>red</map></b>"
    "<amountB>0.5</amountB><operation>Mix</operation></map></mapDefinition>"
    "<mapDefinition name='checks'><map class='checker'><size>4</size></map></mapDefinition>"
    "<mapDefinition name='rays'><map class='raySwitcher'><base>0.2</base><reflect><map class='solid'>0.3</map>"
    "</reflect></map></mapDefinition>"
    "<materialDefinition name='plain'><material class='native'><diffuse><map class='reference'>wood</map>"
    "</diffuse><reflect><color>1</color><ior>1.5</ior><glossiness>0.9</glossiness><bsdfType>Ward</bsdfType>"
    "</reflect><emission><color>0</color><ies><file>lamp.ies</file><tm>1 0 0 0 0 1 0 0 0 0 1 0</tm></ies>"
    "<includeExclude><included>a</included></includeExclude></emission><volume><attenuationDist>1"
    "</attenuationDist><attenuationColor>0.5</attenuationColor></volume><bgOverride><map class='reference'>rays"
    "</map></bgOverride><bsdfFlags>3</bsdfFlags></material></materialDefinition>"
    "<materialDefinition name='switch'><material class='Rayswitcher'><normal><material class='reference'>plain"
    "</material></normal><refract><material class='native'/></refract></material></materialDefinition>"
    "<materialDefinition name='layers'><material class='Layered'><base><material class='reference'>plain"
    "</material></base><layer><material class='native'/><weight>0.5</weight></layer></material>"
    "</materialDefinition>"
    "<materialDefinition name='catcher'><material class='ShadowCatcher'><shadingMode>Composite</shadingMode>"
    "<emission>0.5</emission><reflect><color>1</color><ior>1.3</ior><glossiness>1</glossiness></reflect>"
    "</material></materialDefinition>"
    "</mtlLib>";

// Both files sit under "lib/" because the names inside the library are resolved against the
// library's own folder.
class MtlLibraryFuzzTest : public MtlLibraryFixture {
protected:
    void SetUp() override {
        files->add("lib/wood.tga", picture());
        files->add("lib/lamp.ies", IesText().str());
    }

    // The 2 x 2 pixels have the values 0 and 60 in row y = 0 and 30 and 90 in row y = 1. The
    // string is built from a byte range, so zero bytes do not cut it short.
    static std::string picture() {
        Bytes const bytes = greyTga(2, 2, [](int x, int y) { return 60 * x + 30 * y; });
        return std::string(bytes.begin(), bytes.end());
    }
};

// The library and the files it names are damaged alike: the harness lays them out from one input.
TEST_F(MtlLibraryFuzzTest, DamagedLibrariesFailCleanly) {
    // The four materials are 'plain', 'switch', 'layers' and 'catcher'; a library that already
    // failed here would make the damaged runs meaningless.
    parseLibrary(VALID_LIBRARY);
    ASSERT_EQ(materials.size(), 4u);

    // The library text comes first; each file follows as a mark, its name, a line break and its
    // contents. The length is passed on explicitly because the picture may hold zero bytes.
    std::string const folder = VALID_LIBRARY + Fuzzing::FILE_MARK + "lib/wood.tga\n" + picture() + Fuzzing::FILE_MARK +
                               "lib/lamp.ies\n" + IesText().str();
    FuzzInput const valid(reinterpret_cast<std::uint8_t const*>(folder.data()), folder.size());
    // The harness must accept the undamaged input, otherwise the variations would start from
    // something it already refuses.
    ASSERT_TRUE(Fuzzing::MtlLibrary::read(valid));
    long long const fed = fuzzReader(valid, Fuzzing::MtlLibrary::read);
    // The count returned must exceed the input's length in bytes, so a run that tried next to
    // nothing fails.
    EXPECT_GT(fed, static_cast<long long>(folder.size()));
}

// No fixture is needed: a corpus input goes through the same read function, which takes the files
// from the input itself.
TEST(MtlLibraryCorpusTest, CorpusReadsCleanly) {
    replayCorpus("MtlLibrary", Fuzzing::MtlLibrary::read);
}

} // namespace
} // namespace Tessra
