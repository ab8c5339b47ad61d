#include "base/system/Resources.h"
#include "standalone/Banner.h"
#include "standalone/StandaloneApp.h"
#include "standalone/ui/ApplicationFactory.h"

#include <iostream>

namespace {

[[maybe_unused]] bool const gApplicationFactoryRegistered = Tessra::registerApplicationFactory();

} // namespace

// The benchmark build ignores its command line by design: it always renders the bundled scene
// from the pack file, in benchmark mode.
int main(int, char**) {
    Tessra::printBenchmarkBanner(std::cout);
    Tessra::Resources const resources;
    Tessra::Array<Tessra::String> const arguments{
        resources.getResourcePath(Tessra::String("packed.data")).nativeStr(),
        Tessra::String("-splash"),
        resources.getResourcePath(Tessra::String("splash.jpg")).nativeStr(),
        Tessra::String("-bench"),
    };
    return Tessra::standaloneMain(arguments);
}
