#include "base/io/FileWriter.h"

#include "base/common/Exception.h"
#include "base/io/WritableFile.h"
#include "base/system/Unix.h"

#include <cstdarg>
#include <new>

namespace Tessra {

EndOfLine const EOL{1};

namespace {

// Makes `locale` the calling thread's locale for its lifetime.
class ThreadLocaleScope {
public:
    explicit ThreadLocaleScope(locale_t const locale) : mPrevious(::uselocale(locale)) {}
    ThreadLocaleScope(ThreadLocaleScope const&) = delete;
    ThreadLocaleScope& operator=(ThreadLocaleScope const&) = delete;
    ~ThreadLocaleScope() { ::uselocale(mPrevious); }

private:
    locale_t mPrevious;
};

} // namespace

FileWriter::CLocale::CLocale() : mLocale(::newlocale(LC_ALL_MASK, "C", locale_t(nullptr))) {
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

void FileWriter::open(FilePath const& path, unsigned int const mode) {
    if (isOpen()) {
        close();
    }
    bool const append = (mode & APPEND) != 0;
    std::FILE* const file = Io::Detail::openForWritingUntruncated(path.platformStr().cStr(), append);
    if (file == nullptr) {
        throw Exception::fileAccess(path);
    }
    if (!Unix::setWriteLock(file)) {
        Unix::fclose(file);
        throw Exception("FileWriter can't been opened for writing to the file that is already opened for writing.");
    }
    if (!append && !Io::Detail::truncateRegularFile(file)) {
        Unix::unlock(file);
        Unix::fclose(file);
        throw Exception::fileAccess(path);
    }
    mFile = file;
    mPath = path;
}

bool FileWriter::release() noexcept {
    if (!isOpen()) {
        return true;
    }
    bool const written = std::ferror(mFile) == 0 && std::fflush(mFile) == 0;
    Unix::unlock(mFile);
    bool const closed = Unix::fclose(mFile) == 0;
    mFile = nullptr;
    mPath.clear();
    return written && closed;
}

void FileWriter::close() {
    FilePath const path = mPath;
    if (!release()) {
        throw Exception::fileAccess(path);
    }
}

void FileWriter::flush() {
    throwIfClosed();
    std::fflush(mFile);
}

void FileWriter::throwIfClosed() const {
    if (!isOpen()) {
        throw Exception("FileWriter has not been opened.");
    }
}

FileWriter& FileWriter::operator<<(String const& text) {
    throwIfClosed();
    std::fputs(String::toNative(text).cStr(), mFile);
    return *this;
}

FileWriter& FileWriter::operator<<(char const* const text) {
    throwIfClosed();
    std::fputs(text, mFile);
    return *this;
}

FileWriter& FileWriter::operator<<(char const character) {
    throwIfClosed();
    std::fputc(static_cast<unsigned char>(character), mFile);
    return *this;
}

FileWriter& FileWriter::operator<<(int const value) {
    print("%d", value);
    return *this;
}

FileWriter& FileWriter::operator<<(float const value) {
    print("%g", static_cast<double>(value));
    return *this;
}

FileWriter& FileWriter::operator<<(EndOfLine const& end) {
    throwIfClosed();
    for (int i = 0; i < end.lineFeeds; ++i) {
        std::fputc('\n', mFile);
    }
    return *this;
}

void FileWriter::print(char const* const format, ...) {
    throwIfClosed();
    ThreadLocaleScope const scope(mLocale.get());
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(mFile, format, arguments);
    va_end(arguments);
}

} // namespace Tessra
