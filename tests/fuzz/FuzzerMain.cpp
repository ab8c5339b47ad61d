// The libFuzzer program of one harness, TESSRA_FUZZ_TARGET (tests/fuzz/CMakeLists.txt): the
// libraries are started as the program starts them, then every input goes to the harness. A
// reader's refusal (Tessra::Exception) is a clean end of an input; anything else that leaves the
// harness (a Finding, another exception) ends the process, which libFuzzer reports as a crash.
#include "base/common/Exception.h"
#include "renderer/api/ICore.h"
#include "tests/fuzz/Harnesses.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Tessra::ICore::initLib(Tessra::ApplicationId::STANDALONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* const data, std::size_t const size) {
    try {
        Tessra::Fuzzing::TESSRA_FUZZ_TARGET::read(Tessra::Fuzzing::Input(data, size));
    } catch (Tessra::Exception const&) {
    }
    return 0;
}
