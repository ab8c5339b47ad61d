#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/string/String.h"
#include "renderer/api/FbExrStats.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/frameBuffer/FilmWindow.h"
#include "renderer/frameBuffer/FrameLayout.h"
#include "renderer/structs/Bucket.h"

#include <OpenEXR/ImfForward.h>

#include <cstdint>

namespace Tessra {

class Stats;

// The render's statistics as a dump writes them, read at one moment; zeros without statistics.
struct FilmDumpStatistics {
    int passes = 0;
    // Milliseconds.
    int time = 0;
    int raysPerSecond = 0;
    float raysPerSample = 0.f;

    static FilmDumpStatistics of(Stats const* stats);
};

// What a frame-buffer dump says beside its pixels and their layout, taken when its copy starts.
struct FilmDumpHeader {
    String renderStamp;
    // The mapping of the readouts, for the reader to undo or repeat it.
    ColorMapping colorMapping;
    FilmDumpStatistics statistics;
    // The record a distributed render reads back (ExrStats::toString).
    FbExrStats record;
};

// The frame-buffer EXR of a window of a film, written from copies of its rows (FilmWindow): one
// scan-line file of the image's display window (the layout's) and the window as its data window,
// rows from the window's last row up, ZIP compressed, with every channel's means ("R", "G", "B"
// for the beauty, the channel's prefix and the letter for the others, exrChannelPrefixes), the
// beauty's weight, the alpha, the splats and their light paths (when the frame splats), and the
// header's attributes. The copies come in the file's order: the first holds the window's last
// rows, each next one the rows right above. Every step throws on any failure; a window whose block
// of lines is too large for the file (exrBlockRefusal, ExrBlockLimit.h) is refused as the writer is
// made.
class FilmExrWriter : public Noncopyable {
public:
    // `paths`: the light paths every copy's splats are weighed by (FilmWindow::paths); with
    // `splats` false the file has no splatting channels.
    FilmExrWriter(Imf::OStream& stream, SharedPtr<FrameLayout const> const& layout, Bucket const& window, bool splats,
                  std::int64_t paths, FilmDumpHeader const& header);
    ~FilmExrWriter();

    // The next rows: a copy of the window's columns whose last row is the one above the rows
    // written so far. Its layout must be the writer's.
    void write(FilmWindow const& rows);
    // The window's rows still to write: those above its first row are done.
    int rowsLeft() const noexcept { return mNextEnd - mWindow.start.y; }

private:
    SharedPtr<FrameLayout const> mLayout;
    Bucket mWindow;
    bool mSplats;
    // The end of the next copy's rows (image rows, exclusive).
    int mNextEnd;
    AutoPtr<Imf::OutputFile> mFile;
};

} // namespace Tessra
