// An IES light profile, read as a material's emission reads it, its distribution evaluated in a
// few directions.
#include "base/io/IesParser.h"
#include "base/io/MemoryInputStream.h"
#include "base/io/TextInputStream.h"
#include "tests/fuzz/Harnesses.h"

namespace Tessra::Fuzzing::Ies {

bool read(Input const input) {
    Io::TextInputStream stream(
        AutoPtr<Io::BinaryInputStream>(makeAutoPtr<Io::MemoryInputStream>(input.data(), std::int64_t(input.size()))),
        Io::TextEncoding::Detect);
    IesLight const light = IesParser::parseIesLight(stream);
    Abstract::DirectionDistribution const& distribution = *light.distribution;
    for (Dir const& direction : {Dir(0.f, 0.f, -1.f), Dir(0.f, 0.f, 1.f), Dir(0.6f, -0.8f, 0.f)}) {
        distribution.value(direction);
    }
    distribution.getMeanCosine(distribution.getMeanDirection());
    return true;
}

} // namespace Tessra::Fuzzing::Ies
