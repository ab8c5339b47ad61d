#pragma once

#include "base/common/Exception.h"
#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/io/OutputFile.h"
#include "base/string/String.h"

#include <cstdio>
#include <locale.h>

namespace Tessra {

// The line end of the system's text files: written to a FileWriter it ends the line with
// `lineFeeds` line feeds.
struct EndOfLine {
    int lineFeeds;
};

extern EndOfLine const EOL;

// The refusal of a writer whose file another writer, in this process or another, holds under its
// advisory write lock. Its message is the writer's own text, or that text after the file's
// description where a caller named it (Io::checkReplaceableAs); the file is kept for callers that
// name it.
class HeldFileException : public Exception {
public:
    HeldFileException(FilePath const& path, String const& message) : Exception(message), mPath(path) {}

    FilePath const& path() const noexcept { return mPath; }

private:
    FilePath mPath;
};

// A text file open for writing under the platform layer's advisory write lock, so that at most one
// writer, in this process or another, holds a file. Texts are written as UTF-8 bytes and numbers
// in the "C" number format, whatever the process's locale.
class FileWriter : public Noncopyable {
public:
    // Bit of the open mode: keep the content and write at its end. Without it the file is emptied.
    static constexpr unsigned int APPEND = 1;
    // Bit of the open mode: open only a file that is there; a missing one fails, and none is made.
    static constexpr unsigned int EXISTING = 2;

    // A writer with no file.
    FileWriter();
    // Opens the file as open() does.
    FileWriter(FilePath const& path, unsigned int mode);
    // Writes through a file opened for its writer, as open() would write the file it opens; its
    // messages name the file's shown name.
    FileWriter(Io::OutputFile file, unsigned int mode);
    // Flushes, releases the lock and closes the file; errors are not reported here (see close()).
    ~FileWriter();

    // Opens the file (created when missing, unless EXISTING) and takes its write lock; a file that is not appended
    // to is emptied only once the lock is held, so a refused writer leaves the holder's file alone.
    // A file already open in this writer is closed first. Throws Exception::fileAccess when the
    // file cannot be opened, and HeldFileException with the lock message when another writer
    // holds it.
    void open(FilePath const& path, unsigned int mode);
    // The same for a file opened for its writer (EXISTING plays no part).
    void open(Io::OutputFile file, unsigned int mode);
    // Flushes, releases the lock and closes the file. Throws Exception::fileAccess, with the
    // system's reason, when some of the text written could not reach the file (a full disk), after
    // the file is closed.
    void close();

    // Hands the buffered text to the system now; its failures surface in close().
    void flush();

    bool isOpen() const noexcept { return mFile != nullptr; }
    FilePath const& path() const noexcept { return mPath; }

    // Writes are buffered; their failures surface in close().
    FileWriter& operator<<(String const& text);
    FileWriter& operator<<(char const* text);
    FileWriter& operator<<(char character);
    // "%d".
    FileWriter& operator<<(int value);
    // "%g": six significant digits.
    FileWriter& operator<<(float value);
    FileWriter& operator<<(EndOfLine const& end);

    // printf-style output with numbers in the "C" format.
    void print(char const* format, ...) __attribute__((format(printf, 2, 3)));

private:
    // The "C" number locale, owned.
    class CLocale {
    public:
        CLocale();
        CLocale(CLocale const&) = delete;
        CLocale& operator=(CLocale const&) = delete;
        ~CLocale();

        locale_t get() const noexcept { return mLocale; }

    private:
        locale_t mLocale;
    };

    void throwIfClosed() const;
    // Takes an opened handle over: its write lock, emptied unless appended to.
    void adopt(std::FILE* file, FilePath const& path, unsigned int mode);
    // Remembers the first failed write's errno for close().
    void noteResult(bool succeeded) noexcept;
    // Flushes, unlocks and closes; false when buffered or earlier output was lost.
    bool release() noexcept;

    std::FILE* mFile = nullptr;
    // errno of the first write that failed since the file was opened; 0 when none did.
    int mError = 0;
    FilePath mPath;
    CLocale mLocale;
};

} // namespace Tessra
