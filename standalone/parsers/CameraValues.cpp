/*
 * Turns scene text into positions and directions through one shared three-number reader, and
 * derives the image's aspect ratio from two integer settings.
 */
#include "standalone/parsers/CameraValues.h"

#include "renderer/api/Settings.h"

#include <locale>
#include <sstream>
#include <string>

namespace Tessra {

namespace {

bool readThree(String const& text, float& x, float& y, float& z) {
    std::wistringstream stream(std::wstring(text.wideStr(), static_cast<std::size_t>(text.length())));
    // Keeps '.' as the decimal point even when the process's global locale uses a comma.
    stream.imbue(std::locale::classic());
    stream >> x >> y >> z;
    return !stream.fail();
}

} // namespace

template <>
bool fromStr<Pos>(String const& text, Pos& value) {
    return readThree(text, value.x, value.y, value.z);
}

template <>
bool fromStr<Dir>(String const& text, Dir& value) {
    return readThree(text, value.x, value.y, value.z);
}

float imageAspectRatio(Abstract::Settings const& settings) {
    // Converted before dividing: 1920 by 1080 gives about 1.778, where integer division would give
    // 1.
    float const width = float(settings.value<SettingId::ImageWidth>());
    float const height = float(settings.value<SettingId::ImageHeight>());
    return width / height;
}

} // namespace Tessra
