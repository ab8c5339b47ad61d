#include "base/string/String.h"
#include "standalone/ApplicationFactory.h"
#include "standalone/StandaloneApp.h"

namespace {

[[maybe_unused]] bool const gApplicationFactoryRegistered = Tessra::registerApplicationFactory();

} // namespace

// The standalone renderer with its real command line.
int main(int argc, char** argv) {
    Tessra::Array<Tessra::String> arguments(argc > 1 ? argc - 1 : 0);
    for (int index = 1; index < argc; ++index) {
        arguments[index - 1] = Tessra::String::fromNative(argv[index]);
    }
    return Tessra::standaloneMain(arguments);
}
