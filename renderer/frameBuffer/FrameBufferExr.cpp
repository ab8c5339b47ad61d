#include "renderer/frameBuffer/FrameBuffer.h"

#include "base/common/Exception.h"
#include "base/io/FileReplacement.h"
#include "base/string/StringUtils.h"
#include "renderer/frameBuffer/ExrMemoryStreams.h"
#include "renderer/frameBuffer/FilmExrDump.h"
#include "renderer/stats/Stats.h"

#include <OpenEXR/ImfStdIO.h>

#include <cerrno>
#include <exception>
#include <fstream>

namespace Tessra {

namespace {

// The file name with its render-stamp codes expanded and made safe as one name component; the
// folder stays as given. A file name without '%' and a malformed code keep the path as it is.
FilePath expandedDumpPath(FilePath const& path, Stats const* stats) {
    String const text = path.nativeStr();
    int slash = -1;
    for (int i = 0; i < text.length(); ++i) {
        slash = text[i] == L'/' ? i : slash;
    }
    String const name = text.getSubstr(slash + 1);
    if (!stats || name.find(String("%")) == String::nPos) {
        return path;
    }
    String const expanded = stats->getRenderStamp(name, true);
    if (expanded == String(RENDER_STAMP_FORMAT_ERROR)) {
        return path;
    }
    return FilePath(text.getSubstr(0, slash + 1) + Str::escapeFilename(expanded));
}

} // namespace

bool FrameBuffer::dumpExr(Imf::OStream& stream, ExrStats const& record, Bucket const& bucket) const {
    try {
        Optional<FilmWindow> const copy = mFilm.copyWindow(bucket);
        if (!copy) {
            return false;
        }
        writeFilmDump(stream, copy.value(),
                      FilmDumpHeader{mRenderStamp.text(), mPostProcessing->current()->colorMapping, mStats, record});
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
        writeExrDump(path, record, bucket);
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

void FrameBuffer::writeExrDump(FilePath const& path, ExrStats const& record, Bucket const& bucket) const {
    // Written beside the target and renamed over it when complete: a failed dump keeps the old file.
    Io::replaceFile(expandedDumpPath(path, mStats), [&](FilePath const& temporary) {
        String::CharArray<char> const name = temporary.platformStr();
        // OpenEXR writes the offset table as its file closes and drops the errors of those
        // writes: the stream's own state tells whether every byte reached the file.
        std::ofstream output(name.cStr(), std::ios::binary | std::ios::trunc);
        bool written = false;
        {
            Imf::StdOFStream file(output, name.cStr());
            written = dumpExr(file, record, bucket);
        }
        output.close();
        int const error = errno;
        if (!written || !output) {
            throw Exception::fileAccess(temporary, output ? 0 : error);
        }
    });
}

bool FrameBuffer::dumpAndClear(Stack<unsigned char, HeapAllocator, int>& out, ExrStats const& record,
                               Bucket const& band) {
    try {
        Optional<FilmWindow> const copy = mFilm.takeWindow(band);
        if (!copy) {
            return false;
        }
        mDenoisedValid.store(false, std::memory_order_release);
        MyOutputStream stream(out);
        writeFilmDump(stream, copy.value(),
                      FilmDumpHeader{mRenderStamp.text(), mPostProcessing->current()->colorMapping, mStats, record});
        return true;
    } catch (std::exception const&) {
        return false;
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
