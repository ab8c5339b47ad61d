/*
 * Derives the EXR channel prefixes and attribute names from the layout's channel names, reduced to
 * 8 bits and cut to OpenEXR's limit. Prefixes depend only on the names and their order, so equal
 * layouts give equal prefixes.
 */
#include "renderer/frameBuffer/FbExrNames.h"

#include <set>

namespace Tessra {

namespace {

// A prefix and the letter of its channel fit into one OpenEXR name.
constexpr std::size_t PREFIX_MAX_BYTES = EXR_NAME_MAX_BYTES - 1;

// The base cut so that base + suffix fits in PREFIX_MAX_BYTES.
std::string fitted(std::string const& base, std::string const& suffix) {
    // Only the base is cut, so the distinguishing suffix survives: "-0" leaves 252 bytes for the
    // base.
    return base.substr(0, PREFIX_MAX_BYTES - suffix.size()) + suffix;
}

} // namespace

std::string exrEightBit(String const& text) {
    std::string bytes;
    bytes.reserve(std::size_t(text.length()));
    for (int i = 0; i < text.length() && text[i] != 0; ++i) {
        wchar_t const unit = text[i];
        // Where wchar_t is signed, a unit can be negative; it becomes '_' too.
        bytes += unit >= 0 && unit < 256 ? char(unit) : '_';
    }
    return bytes;
}

std::vector<std::string> exrChannelPrefixes(FrameLayout const& layout) {
    std::vector<std::string> prefixes;
    prefixes.reserve(std::size_t(layout.channelCount()));
    std::set<std::string> used;
    for (int c = 0; c < layout.channelCount(); ++c) {
        std::string const base = exrEightBit(layout.channel(c).name) + ".";
        std::string candidate = fitted(base, std::string());
        // Three channels named "A" get "A.", "A.-0" and "A.-1"; each try starts from the base
        // again, so suffixes never pile up.
        for (int counter = 0; used.count(candidate) != 0; ++counter) {
            candidate = fitted(base, "-" + std::to_string(counter));
        }
        used.insert(candidate);
        prefixes.push_back(candidate);
    }
    return prefixes;
}

std::string exrChannelAttributeName(String const& channelName) {
    // Not made unique: channels with the same 8-bit name share one attribute name.
    return (std::string(CHANNEL_ATTRIBUTE_PREFIX) + exrEightBit(channelName)).substr(0, EXR_NAME_MAX_BYTES);
}

} // namespace Tessra
