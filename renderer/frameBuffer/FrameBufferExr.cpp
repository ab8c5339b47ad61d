#include "renderer/frameBuffer/FrameBuffer.h"

#include "base/common/Exception.h"
#include "base/image/ExrOutputAdaptor.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FileReplacement.h"
#include "base/string/StringUtils.h"
#include "renderer/frameBuffer/ExrMemoryStreams.h"
#include "renderer/frameBuffer/FilmExrDump.h"
#include "renderer/stats/Stats.h"

#include <OpenEXR/ImfStdIO.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>

namespace Tessra {

namespace {

// Why a dump wrote nothing, besides the system's errors and no memory.
constexpr char const* NO_PIXEL = "the region to dump holds no pixel of the image";
constexpr char const* SET_UP_ANEW = "the frame was set up anew while it was dumped";

// The bytes a strip of a whole-image dump copies at most beside the frame (at least
// STRIP_MIN_ROWS rows): a save needs a strip's memory, not a second frame's, and workers pause for
// one strip's copy at a time.
constexpr std::int64_t STRIP_BYTES = std::int64_t(8) << 20;
// A strip's rows come in whole blocks of the file's compression (ZIP packs 16 rows a block).
constexpr int STRIP_MIN_ROWS = 16;

// The rows of a window's strip: its bytes (at most the film's of as many rows) within
// STRIP_BYTES, in whole blocks.
int stripRows(Bucket const& window, int const channels) {
    std::int64_t const rowBytes = std::int64_t(Film::bytesFor(Pixel(window.end.x - window.start.x, 1), channels));
    std::int64_t const blocks = std::max<std::int64_t>(STRIP_BYTES / rowBytes / STRIP_MIN_ROWS, 1);
    return int(std::min<std::int64_t>(blocks * STRIP_MIN_ROWS, window.end.y - window.start.y));
}

} // namespace

FilmDumpHeader FrameBuffer::dumpHeader(ExrStats const& record) const {
    return FilmDumpHeader{mRenderStamp.text(), mPostProcessing->current()->colorMapping, FilmDumpStatistics::of(mStats),
                          record};
}

FilePath FrameBuffer::dumpPathFor(FilePath const& path) const {
    String const text = path.nativeStr();
    int slash = -1;
    for (int i = 0; i < text.length(); ++i) {
        slash = text[i] == L'/' ? i : slash;
    }
    String const name = text.getSubstr(slash + 1);
    if (!mStats || name.find(String("%")) == String::nPos) {
        return path;
    }
    String const expanded = mStats->getRenderStamp(name, true);
    if (expanded == String(RENDER_STAMP_FORMAT_ERROR)) {
        return path;
    }
    return FilePath(text.getSubstr(0, slash + 1) + Str::escapeFilename(expanded));
}

void FrameBuffer::writeDump(Imf::OStream& stream, ExrStats const& record, Bucket const& bucket) const {
    // Step 1: the window, its layout, the paths its splats are weighed by and the header, at one
    // moment.
    FilmDumpHeader header;
    Optional<Film::DumpStart> const start = mFilm.startDump(bucket, [&] { header = dumpHeader(record); });
    if (!start) {
        throw Exception(String(NO_PIXEL));
    }
    Film::DumpStart const& dump = start.value();
    // Step 2: the strips, from the window's last rows up as the file orders them, each copied under
    // its own hold and encoded after it. A frame set up anew meanwhile ends the dump.
    FilmExrWriter writer(stream, dump.layout, dump.window, dump.layout->splatting(), dump.paths, header);
    int const rows = stripRows(dump.window, dump.layout->channelCount());
    while (writer.rowsLeft() > 0) {
        int const end = dump.window.start.y + writer.rowsLeft();
        Optional<FilmWindow> const strip = mFilm.copyStrip(dump, std::max(end - rows, dump.window.start.y), end);
        if (!strip) {
            throw Exception(String(SET_UP_ANEW));
        }
        writer.write(strip.value());
    }
}

bool FrameBuffer::dumpExr(Imf::OStream& stream, ExrStats const& record, Bucket const& bucket) const {
    try {
        writeDump(stream, record, bucket);
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

bool FrameBuffer::dumpExr(Stack<unsigned char, HeapAllocator, int>& out, ExrStats const& record,
                          Bucket const& bucket) const {
    MyOutputStream stream(out);
    return dumpExr(stream, record, bucket);
}

bool FrameBuffer::dumpExr(FilePath const& path, ExrStats const& record, Bucket const& bucket) const {
    try {
        writeExrDump(dumpPathFor(path), record, bucket);
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

void FrameBuffer::writeExrDump(FilePath const& path, ExrStats const& record, Bucket const& bucket) const {
    // Written beside the target and renamed over it when complete: a failed dump keeps the old file.
    Io::replaceFile(path, [&](Io::OutputFile opened) {
        FilePath const shown = opened.shown();
        Io::FileOutputStream file(std::move(opened));
        ExrOutputAdaptor stream(file, shown);
        try {
            writeDump(stream, record, bucket);
        } catch (std::bad_alloc const&) {
            throw Exception::fileAccess(shown, ENOMEM);
        } catch (std::exception const& error) {
            // The file stream's own failure names the system's cause ("No space left on device");
            // any other is the encoder's or the dump's.
            if (!stream.failure()) {
                throw Exception(Exception::fileAccess(shown).getMessage() + String(": ") +
                                String::fromUtf8(error.what()));
            }
        }
        // OpenEXR writes the offset table as its file closes and drops the errors of those writes.
        if (stream.failure()) {
            throw *stream.failure();
        }
        // Buffered bytes that don't reach the file fail here, not in the stream's destructor.
        file.flush();
        file.close();
    });
}

FrameBuffer::BandDump FrameBuffer::dumpAndClear(Stack<unsigned char, HeapAllocator, int>& out, ExrStats const& record,
                                                Bucket const& band, SharedPtr<FrameLayout const> const& layout) {
    try {
        Expected<FilmWindow, Film::BandRefusal> const copy = mFilm.takeWindow(band, layout);
        if (!copy) {
            return copy.error() == Film::BandRefusal::SET_UP_ANEW ? BandDump::SET_UP_ANEW : BandDump::FAILED;
        }
        FilmWindow const& rows = copy.value();
        MyOutputStream stream(out);
        FilmExrWriter writer(stream, rows.layout, rows.window, rows.splats.pixelCount() != 0, rows.paths,
                             dumpHeader(record));
        writer.write(rows);
        return BandDump::WRITTEN;
    } catch (std::exception const&) {
        return BandDump::FAILED;
    }
}

FrameBuffer::ExrMerge FrameBuffer::mergeExr(Imf::IStream& stream) {
    return mergeFilmDump(stream, mFilm);
}

FrameBuffer::ExrMerge FrameBuffer::mergeExr(Stack<unsigned char, HeapAllocator, int> const& in) {
    MyInputStream stream(in);
    return mergeExr(stream);
}

Optional<IFrameBuffer::ExrStats> FrameBuffer::accumulateFromExr(Imf::IStream& stream) {
    ExrMerge const merged = mergeExr(stream);
    return merged ? Optional<ExrStats>(merged.value()) : Optional<ExrStats>();
}

Optional<IFrameBuffer::ExrStats> FrameBuffer::accumulateFromExr(FilePath const& path) {
    try {
        String::CharArray<char> const name = path.platformStr();
        Imf::StdIFStream file(name.cStr());
        return accumulateFromExr(file);
    } catch (std::exception const&) {
        return NULL_OPTIONAL;
    }
}

Optional<IFrameBuffer::ExrStats> FrameBuffer::accumulateFromExr(Stack<unsigned char, HeapAllocator, int> const& in) {
    MyInputStream stream(in);
    return accumulateFromExr(stream);
}

} // namespace Tessra
