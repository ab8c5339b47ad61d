#include "base/string/String.h"
#include "standalone/StandaloneApp.h"
#include "standalone/ui/ApplicationFactory.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

[[maybe_unused]] bool const gApplicationFactoryRegistered = Tessra::registerApplicationFactory();

// The bytes of an argument with those outside printable ASCII written as \xNN, for a message about
// an argument that cannot be decoded.
std::string escapedBytes(char const* const text) {
    std::string escaped;
    for (char const* c = text; *c != '\0'; ++c) {
        unsigned char const byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte < 0x7F) {
            escaped += char(byte);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02X", unsigned(byte));
            escaped += hex;
        }
    }
    return escaped;
}

} // namespace

// The standalone renderer with its real command line. Arguments are UTF-8, the system's encoding;
// one that is not (a file name in another encoding) could not be opened or shown, so it is refused
// by its bytes.
int main(int argc, char** argv) {
    Tessra::Array<Tessra::String> arguments(argc > 1 ? argc - 1 : 0);
    for (int index = 1; index < argc; ++index) {
        arguments[index - 1] = Tessra::String::fromNative(argv[index]);
        if (arguments[index - 1].isEmpty() && argv[index][0] != '\0') {
            std::cerr << "ERROR: The argument '" << escapedBytes(argv[index])
                      << "' is not UTF-8 text; file names must be given in UTF-8" << std::endl;
            return 1;
        }
    }
    return Tessra::standaloneMain(arguments);
}
