// A settings file (".conf", given with "-c" or named by a scene), read into the standalone
// program's settings with its errors logged, as a render run reads it.
#include "base/io/MemoryInputStream.h"
#include "base/io/TextInputStream.h"
#include "renderer/settings/ConfParser.h"
#include "standalone/StandaloneSettings.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/support/RecordingLogger.h"

namespace Tessra::Fuzzing::Settings {

bool read(Input const input) {
    Io::TextInputStream stream(
        AutoPtr<Io::BinaryInputStream>(makeAutoPtr<Io::MemoryInputStream>(input.data(), std::int64_t(input.size()))),
        Io::TextEncoding::Detect);
    StandaloneSettings settings;
    Testing::RecordingLogger logger;
    ConfParser().parseInputStream(stream, &settings, ConfParserFlag::LogErrors, &logger, FilePath(String("fuzz.conf")));
    return logger.messages().empty();
}

} // namespace Tessra::Fuzzing::Settings
