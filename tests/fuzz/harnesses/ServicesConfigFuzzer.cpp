// The installation's services.conf, read as the programs read it from the resources folder, with an
// environment that sets nothing; every value it took is asked for.
#include "base/net/ServicesConfig.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/InputFile.h"

namespace Tessra::Fuzzing::ServicesConfig {

bool read(Input const input) {
    Tessra::ServicesConfig const config([](String const&) { return Optional<String>(); },
                                        inputFile(input, Tessra::ServicesConfig::FILE_NAME));
    config.canSubmitResults();
    config.sign(String("fuzz"));
    return config.getWarnings().size() == 0;
}

} // namespace Tessra::Fuzzing::ServicesConfig
