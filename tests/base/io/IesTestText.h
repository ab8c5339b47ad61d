#pragma once

#include "base/common/AutoPtr.h"
#include "base/io/IesParser.h"
#include "base/io/MemoryInputStream.h"
#include "base/io/TextInputStream.h"

#include <cstdint>
#include <string>

namespace Tessra::Testing {

// A photometric file in parts, each part one or more whole lines; the defaults make a valid
// LM-63-1995 file of three vertical and two horizontal angles.
struct IesText {
    std::string keywords = "IESNA:LM-63-1995\n[TEST] sample\n";
    std::string tilt = "TILT=NONE\n";
    std::string lamp = "1 1000 2 3 2\n";
    std::string dimensions = "1 2 0.5 0.6 0.1\n";
    std::string ballast = "0.8 0.5 100\n";
    std::string vertical = "0 45 90\n";
    std::string horizontal = "0 90\n";
    std::string candela = "100 50 10\n80 40 8\n";

    std::string str() const {
        return keywords + tilt + lamp + dimensions + ballast + vertical + horizontal + candela;
    }
};

// Parses a file held in memory, the encoding detected from a byte-order mark.
inline IesLight parseIes(void const* const data, std::int64_t const size) {
    Io::TextInputStream stream(AutoPtr<Io::BinaryInputStream>(makeAutoPtr<Io::MemoryInputStream>(data, size)),
                               Io::TextEncoding::Detect);
    return IesParser::parseIesLight(stream);
}

inline IesLight parseIes(std::string const& text) {
    return parseIes(text.data(), std::int64_t(text.size()));
}

} // namespace Tessra::Testing
