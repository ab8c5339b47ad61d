#pragma once

#include "base/common/Array.h"
#include "base/string/String.h"
#include "renderer/frameBuffer/FrameLayout.h"

#include <string>
#include <vector>

namespace Tessra {

// Names of the frame-buffer EXR (8-bit texts).
// The string attribute with the dump's statistics record (ExrStats::toString).
inline constexpr char const* DR_METADATA_NAME = "tessra.customMetadata";
// The float attribute with the splatting coefficient: the weight of the dump's splats in the image.
inline constexpr char const* SPLATTING_METADATA_NAME = "tessra.splatting.coefficient";
// The double attribute with the number of light paths the dump's splats come from (a whole number).
inline constexpr char const* SPLATTING_PATHS_NAME = "tessra.splatting.paths";
// The beauty's summed weight per pixel.
inline constexpr char const* WEIGHTS_CHANNEL_NAME = "TESSRA_FB_WEIGHTS";
// Followed directly by "R", "G" or "B": the splat sums.
inline constexpr char const* SPLATTING_CHANNEL_NAME = "TESSRA_FB_SPLATTING";
// Followed by a channel's name: an int attribute 1 per channel of the dumping frame buffer.
inline constexpr char const* CHANNEL_ATTRIBUTE_PREFIX = "tessra.channel.";

// The longest name OpenEXR keeps; it cuts longer ones without a word.
inline constexpr std::size_t EXR_NAME_MAX_BYTES = 255;

// The 8-bit form of a text as the file stores names and string values: code points of 256 or
// more become '_'; the text ends at its first zero. Unlike String::asciiStr it writes nothing into
// the String, so concurrent dumps may share the frame buffer's names.
std::string exrEightBit(String const& text);

// The prefix of each channel's file channels (prefix + "R", "G", "B"), in channel order: the
// channel's 8-bit name and a dot, the first time as it is, then with "-0", "-1", ... after the dot,
// so that channels of the same 8-bit name stay apart. A prefix is cut so that it and one letter
// fit into an OpenEXR name, and a cut prefix is made unique the same way. Dump and merge both
// name the channels with it.
std::vector<std::string> exrChannelPrefixes(FrameLayout const& layout);

// "tessra.channel." and the channel's 8-bit name, cut to the longest OpenEXR name.
std::string exrChannelAttributeName(String const& channelName);

} // namespace Tessra
