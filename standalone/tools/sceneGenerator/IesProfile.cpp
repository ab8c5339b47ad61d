#include "standalone/tools/sceneGenerator/IesProfile.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace Tessra::SceneGenerator {

namespace {

constexpr int VERTICAL_STEP = 5;
constexpr int VERTICAL_ANGLES = 90 / VERTICAL_STEP + 1;

std::string formatted(double const value) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.1f", value);
    return buffer;
}

} // namespace

std::string panelIesProfile() {
    std::string text = "IESNA:LM-63-1995\n"
                       "[TEST] generated\n"
                       "[MANUFAC] Tessra scene generator\n"
                       "[LUMINAIRE] ceiling panel of the bundled benchmark scene\n"
                       "TILT=NONE\n";
    // One lamp of 2000 lm, multiplier 1, the vertical and horizontal angle counts; type C, metres,
    // the opening 0.6 m wide and 1.5 m long; ballast factor, future use, input watts.
    text += "1 2000 1 " + std::to_string(VERTICAL_ANGLES) + " 1\n";
    text += "1 2 0.6 1.5 0\n";
    text += "1 1 40\n";
    std::string angles;
    std::string candela;
    for (int i = 0; i < VERTICAL_ANGLES; ++i) {
        int const degrees = i * VERTICAL_STEP;
        double const cosine = std::cos(double(degrees) * std::numbers::pi / 180.0);
        angles += (i > 0 ? " " : "") + std::to_string(degrees);
        candela += (i > 0 ? " " : "") + formatted(900.0 * cosine * cosine + 40.0 * cosine + 20.0);
    }
    text += angles + "\n0\n" + candela + "\n";
    return text;
}

} // namespace Tessra::SceneGenerator
