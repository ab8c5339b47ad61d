/*
 * Writes text through a C stream that holds a write lock from opening to closing. Both ways of
 * opening end in adopt(), which locks the stream, empties the file unless it is appended to, and
 * only then stores the handle. The output operators and flush() do not throw on a failed write:
 * they pass the outcome to noteResult(), which keeps it in mError until close() throws it. Numbers
 * go through print(), which switches the calling thread to the C locale for the call.
 */
#include "base/io/FileWriter.h"

#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/io/WritableFile.h"
#include "base/system/Unix.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <new>
#include <utility>

namespace Tessra {

EndOfLine const EOL{1};

FileWriter::CLocale::CLocale() : mLocale(::newlocale(LC_ALL_MASK, "C", locale_t(nullptr))) {
    // Keeps get() from returning a null locale, which uselocale() would take as a query and leave
    // the thread's locale unchanged.
    if (mLocale == locale_t(nullptr)) {
        throw std::bad_alloc();
    }
}

FileWriter::CLocale::~CLocale() {
    ::freelocale(mLocale);
}

FileWriter::FileWriter() = default;

FileWriter::FileWriter(FilePath const& path, unsigned int const mode) {
    open(path, mode);
}

FileWriter::~FileWriter() {
    release();
}

FileWriter::FileWriter(Io::OutputFile file, unsigned int const mode) {
    open(std::move(file), mode);
}

void FileWriter::open(Io::OutputFile file, unsigned int const mode) {
    if (isOpen()) {
        close();
    }
    FilePath const shown = file.shown();
    std::FILE* const handle = Io::Detail::streamOf(file.take(), (mode & APPEND) != 0 ? O_APPEND : 0);
    if (handle == nullptr) {
        throw Exception::fileAccess(shown, errno);
    }
    adopt(handle, shown, mode);
}

void FileWriter::open(FilePath const& path, unsigned int const mode) {
    // Output lost from the old file throws here, before the new path is touched.
    if (isOpen()) {
        close();
    }
    bool const append = (mode & APPEND) != 0;
    // Mode 0 gives O_CREAT, and APPEND | EXISTING (3) gives O_APPEND alone.
    int const creation = (mode & EXISTING) != 0 ? 0 : O_CREAT;
    std::FILE* const file = Io::Detail::openForWritingUntruncated(path, creation | (append ? O_APPEND : 0));
    if (file == nullptr) {
        throw Exception::fileAccess(path, errno);
    }
    adopt(file, path, mode);
}

void FileWriter::adopt(std::FILE* const file, FilePath const& path, unsigned int const mode) {
    // Until mFile is set no destructor would close the handle, so each failure below closes it
    // before throwing.
    if (!Unix::setWriteLock(file)) {
        Unix::fclose(file);
        throw HeldFileException(
            path, String("FileWriter can't been opened for writing to the file that is already opened for writing."));
    }
    if ((mode & APPEND) == 0 && !Io::Detail::truncateRegularFile(file)) {
        // Saved first, since unlocking and closing may overwrite errno.
        int const error = errno;
        Unix::unlock(file);
        Unix::fclose(file);
        throw Exception::fileAccess(path, error);
    }
    mFile = file;
    mPath = path;
    mError = 0;
}

void FileWriter::noteResult(bool const succeeded) noexcept {
    if (!succeeded && mError == 0) {
        mError = errno != 0 ? errno : EIO;
    }
}

// Flushing comes before unlocking, so that the next holder of the lock cannot meet this writer's
// late bytes. mError outlives the call for close() to read, yet a second call returns true because
// no file is open.
bool FileWriter::release() noexcept {
    if (!isOpen()) {
        return true;
    }
    // Read while the stream still exists; fclose() ends its error flag.
    bool const written = std::ferror(mFile) == 0;
    noteResult(std::fflush(mFile) == 0);
    Unix::unlock(mFile);
    noteResult(Unix::fclose(mFile) == 0);
    mFile = nullptr;
    mPath.clear();
    if (!written && mError == 0) {
        mError = EIO;
    }
    return mError == 0;
}

void FileWriter::close() {
    // Copied because release() clears mPath before the exception needs it.
    FilePath const path = mPath;
    if (!release()) {
        throw Exception::fileAccess(path, mError);
    }
}

void FileWriter::flush() {
    throwIfClosed();
    noteResult(std::fflush(mFile) == 0);
}

void FileWriter::throwIfClosed() const {
    if (!isOpen()) {
        throw Exception("FileWriter has not been opened.");
    }
}

FileWriter& FileWriter::operator<<(String const& text) {
    throwIfClosed();
    noteResult(std::fputs(String::toNative(text).cStr(), mFile) >= 0);
    return *this;
}

FileWriter& FileWriter::operator<<(char const* const text) {
    throwIfClosed();
    noteResult(std::fputs(text, mFile) >= 0);
    return *this;
}

FileWriter& FileWriter::operator<<(char const character) {
    throwIfClosed();
    // A written byte 0xFF comes back as 255, distinct from the negative EOF.
    noteResult(std::fputc(static_cast<unsigned char>(character), mFile) != EOF);
    return *this;
}

FileWriter& FileWriter::operator<<(int const value) {
    print("%d", value);
    return *this;
}

FileWriter& FileWriter::operator<<(float const value) {
    // 1234567.0f is written as 1.23457e+06.
    print("%g", static_cast<double>(value));
    return *this;
}

FileWriter& FileWriter::operator<<(EndOfLine const& end) {
    throwIfClosed();
    // A count of zero or less writes nothing.
    for (int i = 0; i < end.lineFeeds; ++i) {
        noteResult(std::fputc('\n', mFile) != EOF);
    }
    return *this;
}

void FileWriter::print(char const* const format, ...) {
    throwIfClosed();
    // Numbers are written in the C locale whatever the process's; the thread's own comes back on every way out.
    locale_t const previous = ::uselocale(mLocale.get());
    ScopeGuard const restore([previous] { ::uselocale(previous); });
    std::va_list arguments;
    va_start(arguments, format);
    noteResult(std::vfprintf(mFile, format, arguments) >= 0);
    va_end(arguments);
}

} // namespace Tessra
