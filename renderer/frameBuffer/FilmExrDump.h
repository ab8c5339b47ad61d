#pragma once

#include "base/string/String.h"
#include "renderer/api/FbExrStats.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/frameBuffer/FilmWindow.h"

#include <OpenEXR/ImfForward.h>

namespace Tessra {

class Stats;

// What a frame-buffer dump says beside its pixels and their layout.
struct FilmDumpHeader {
    String renderStamp;
    // The mapping of the readouts, for the reader to undo or repeat it.
    ColorMapping colorMapping;
    // The render's statistics; null writes zeros.
    Stats const* stats = nullptr;
    // The record a distributed render reads back (ExrStats::toString).
    FbExrStats record;
};

// Writes a copy of a film's window as the frame-buffer EXR: one scan-line file of the image's
// display window (the copy's layout) and the copy's data window, rows from the image's last row up, ZIP compressed,
// with every channel's means ("R", "G", "B" for the beauty, the channel's prefix and the letter
// for the others, exrChannelPrefixes), the beauty's weight, the alpha, the splats and their light
// paths (when the frame splats), and the header's attributes. Throws on any failure.
void writeFilmDump(Imf::OStream& stream, FilmWindow const& copy, FilmDumpHeader const& header);

} // namespace Tessra
