#pragma once

#include "base/common/Expected.h"
#include "base/string/String.h"
#include "renderer/api/FbExrStats.h"

#include <OpenEXR/ImfForward.h>

namespace Tessra {

class Film;

// A merge's result: what it added, or the reason it refused the file.
using FilmMerge = Expected<FbExrStats, String>;

// Adds a frame-buffer dump to the film as if its samples had been accumulated there: channel by
// channel name (FrameLayout's channels, named as exrChannelPrefixes names them), weighted by the
// file's beauty weight, the alpha with the beauty and the splats summed, with the dump's light
// paths added to the rows of its data window. A file pixel of a channel adds a sample when its
// weight is positive and finite and its values (the beauty's alpha included) are finite. The
// file's display window must be the film's image and its data window non-empty and inside it, and
// no value may leave its range: a file weight above 2^32 samples, a merged mean times weight,
// alpha sum or splat within 2^20 of the largest float, an alpha outside 0 to 1, a negative value
// in a channel of squares, or (when both sides splat) a splatting coefficient that no renderer of
// this image gives (outside 0 to the pixel count) or a path count that is no whole number from 0
// to 2^53, or one that would take a row beyond its count's range, refuses the file. The splats
// merge with the file's path count ("tessra.splatting.paths"); a file without it (an older
// version's) counts the paths its coefficient stands for, the pixel count over the coefficient
// rounded (refused beyond 2^53); splats without a path count above 0 stay out.
//
// A refusal gives its reason ("its data window is not a part of the image") with the film
// unchanged; the file is read whole against the film's layout before the exclusive hold, and
// checked and added under it (a film fitted anew meanwhile refuses it). The result counts what was
// added: meanWeightCeiling is the mean over the window of the weights of the beauty pixels that
// merged, rounded up, and splatPaths the paths added (0 when no splat merged).
FilmMerge mergeFilmDump(Imf::IStream& stream, Film& film);

} // namespace Tessra
